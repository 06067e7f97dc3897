#pragma once

#include "core/common/content_hash.h"
#include "core/http/field_map.h"

#include <QString>

#include <memory>
#include <optional>

namespace ombrix::http {

// A file that exists only while something refers to it. The transport writes
// an uploaded part into one of these (hidden, in the folder it is meant for);
// unless a handler commits it to its final name, it is removed with its last
// owner, so a dropped or refused upload leaves nothing behind.
class TempFile {
public:
    explicit TempFile(QString path);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const QString &path() const { return path_; }

    // Renames the file to `finalPath`, replacing a file already there, and
    // keeps it from then on. False (with `error` set) when the rename fails;
    // the temporary file then stays owned and is still removed later.
    bool commitTo(const QString &finalPath, QString *error = nullptr);

    enum class FreeNameCommit { Committed, NameTaken, Failed };
    // Like commitTo, but never replaces a file: when something already has
    // the name `finalPath` (even a moment before), nothing changes and the
    // outcome is NameTaken. Two callers can never both get the same name.
    FreeNameCommit commitToFreeName(const QString &finalPath, QString *error);
    bool committed() const { return committed_; }

    // The start-up clean-up removes the temporary files that an earlier run
    // left, telling this run's own by their names (time stamps can lag or be
    // rounded). A name is this run's from just before its file is created
    // until the file is removed or committed; `reserveName` is false when it
    // already is.
    static bool reserveName(const QString &fileName);
    static void releaseName(const QString &fileName);
    static bool isThisRunsName(const QString &fileName);

private:
    QString path_;
    QString reservedName_; // the file name this object releases when it lets go
    bool committed_ = false;
};

// The multipart part that a handler receives as a file (see RequestPayload).
struct UploadedFile {
    std::optional<QString> fileName;         // the part's filename parameter
    std::optional<QString> mimeType;         // type/subtype of the part's Content-Type
    std::optional<QString> transferEncoding; // Content-Transfer-Encoding, as sent
    std::shared_ptr<TempFile> content;       // the part's bytes on disk; null when it kept none
    qint64 size = 0;                         // bytes in `content`
    ContentHash hash;                        // XXH3-128 of those bytes, computed while they streamed in
    std::optional<FieldMap> fields;          // every text part of the body not named "file"

    // An empty record has every field absent (no body, no multipart, no "file" part).
    bool isEmpty() const { return !fields.has_value(); }
};

} // namespace ombrix::http
