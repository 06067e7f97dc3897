#pragma once

#include "core/http/uploaded_file.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace ombrix {

// Where an upload ended up. The upload holds a claim on `path` (see
// UploadClaims) until it lets go of it.
struct StoredUpload {
    QString path;
    // True when a byte-identical file already had the name: the new copy was
    // discarded and the record points at that file.
    bool reused = false;
    // The file as it stands under that name once placed: kept with its
    // record, so a later check can tell damage from an edit.
    qint64 size = 0;
    qint64 mtimeNs = 0;
};

// The final names in the backup folder that uploads in flight hold: the file
// an upload placed, or an identical file it reuses, from the moment it has
// the name until its record is committed or given up. A placed file is
// removed again only by the last upload to let go of it, and only when none
// of them recorded it, so a failed record never takes away a file that
// another upload has recorded or is about to record. Shared by the worker
// threads that place uploads and the main thread that records them.
class UploadClaims {
public:
    enum class Existing { Absent, Claimed, NotReusable };

    // Claims `path` when it holds a plain file of `size` bytes (it may be the
    // same content: compare before keeping it). NotReusable: something else
    // has the name, or a failed upload is removing it right now.
    Existing claimExisting(const QString &path, qint64 size);

    // Gives `file` the name `path`, never replacing anything, and claims it
    // as a file this upload placed.
    http::TempFile::FreeNameCommit claimNew(http::TempFile &file, const QString &path, QString *error);

    // Lets go of `path`. `recorded`: a committed record points at it, so it
    // stays whatever happens to the other holders. Otherwise the last holder
    // of a placed file that nobody recorded removes it, blocking on the disk:
    // call that from a worker thread.
    void release(const QString &path, bool recorded);

private:
    struct Claim {
        int holders = 0;
        bool placed = false;   // an upload of this run created the file
        bool recorded = false; // some upload's record points at it
        bool removing = false; // its last holder is removing it; nobody may take the name meanwhile
    };

    std::mutex mutex_;
    QHash<QString, Claim> claims_;
};

// The upload route's work on the disk. Every function blocks (flushes,
// compares whole files, renames): call them from a worker thread, never the
// main one.
class UploadStorage {
public:
    // Gives the streamed file its place in `folder` under `name` or, when
    // that name holds other content, under the first free "<stem> (n).<ext>".
    // A byte-identical file under one of those names is reused instead. The
    // data reaches the disk before the file gets its name and the folder's
    // entry right after, so a stored upload survives a power cut. The result
    // holds a claim in `claims`, which the caller releases once its record is
    // committed or given up. Absent, with `error` set, when nothing could be
    // stored; the temporary file is then left to its owner, which removes it.
    static std::optional<StoredUpload> place(const std::shared_ptr<http::TempFile> &file, const QString &folder,
                                             const QString &name, qint64 size, UploadClaims &claims, QString *error);

    // The folder `relative` ("2024/05") inside `folder`, created when missing.
    // Each folder on the way is known to the disk (its parent flushed) before
    // this returns, so a photo placed there is as durable as one placed in
    // `folder` itself. A link on the way is refused: it could lead outside.
    // Absent, with `error` set, when the folder cannot be had.
    static std::optional<QString> ensureSubfolder(const QString &folder, const QString &relative, QString *error);

    // Waits until every rename into `folder` made before the call is on disk.
    // Uploads naming files in one folder at once share one flush: a caller
    // joins the next flush to start (one that starts after its rename), and
    // while one is under way, the renames that come meanwhile wait together
    // for the one after it. A failed flush fails each caller that shared it.
    static bool flushFolderShared(const QString &folder, QString *error);

    // True when the two files hold the same bytes; false when they differ or
    // either cannot be read.
    static bool sameBytes(const QString &one, const QString &other);

    // Removes a file an upload placed. When the disk refuses, the file is
    // renamed to a temporary upload name, which the next start removes.
    static void removePlaced(const QString &path);

    // Removes the temporary files of uploads that an earlier run did not
    // finish: only in `folder` and its month folders ("YYYY/MM"), only names
    // TempFileWriter gives, and never a file this run is writing (see
    // TempFile::isThisRunsName), whatever its time stamp. Returns how many
    // were removed.
    static int removeLeftovers(const QString &folder);

private:
    static int removeLeftoversIn(const QString &folder);
};

} // namespace ombrix
