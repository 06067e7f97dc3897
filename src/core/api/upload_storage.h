#pragma once

#include "http/uploaded_file.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace ombrix {

// Where an upload ended up.
struct StoredUpload {
    QString path;
    // True when a byte-identical file already had the name: the new copy was
    // discarded and the record points at that file.
    bool reused = false;
};

// The upload route's work on the disk. Every function blocks (flushes, hashes
// whole files, renames): call them from a worker thread, never the main one.
class UploadStorage {
public:
    // Gives the streamed file its place in `folder` under `name` or, when
    // that name holds other content, under the first free "<stem> (n).<ext>".
    // The file's data reaches the disk before it gets its name and the
    // folder's entry right after, so a stored upload survives a power cut.
    // Absent, with `error` set, when nothing could be stored; the temporary
    // file is then left to its owner, which removes it.
    static std::optional<StoredUpload> place(const std::shared_ptr<http::TempFile> &file, const QString &folder,
                                             const QString &name, qint64 size, quint64 xxh3, QString *error);

    // Removes a file that `place` stored when its record could not be kept.
    static bool remove(const QString &path, QString *error);

    // XXH3-64 of a whole file; absent when it cannot be read.
    static std::optional<quint64> hashFile(const QString &path);

    // Removes the temporary files of uploads that an earlier run did not
    // finish: only in `folder`, only names TempFileWriter gives, and only
    // files last written before `before`, so an upload streaming in right now
    // keeps its file. Returns how many were removed.
    static int removeLeftovers(const QString &folder, const QDateTime &before);
};

} // namespace ombrix
