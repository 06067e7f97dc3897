#pragma once

#include "core/common/content_hash.h"
#include "core/http/uploaded_file.h"

#include <QFile>
#include <QString>

#include <memory>

struct XXH3_state_s;

namespace ombrix::http {

// Writes one uploaded part into a new hidden file in its destination folder,
// hashing the bytes on the way, without ever holding more than the piece it
// is given. The file belongs to a TempFile from the moment it exists, so any
// failure or early end removes it.
class TempFileWriter {
public:
    TempFileWriter();
    ~TempFileWriter();
    TempFileWriter(const TempFileWriter &) = delete;
    TempFileWriter &operator=(const TempFileWriter &) = delete;

    // Creates the folder when missing, then a file no one else has. False with `error` set on failure.
    bool open(const QString &folder, QString *error);
    bool write(const char *data, std::size_t size, QString *error);
    // Closes the file; its owner, size and XXH3-128 are then final.
    bool close(QString *error);

    std::shared_ptr<TempFile> file() const { return owner_; }
    // A fresh hidden name of the kind the start-up clean-up removes.
    static QString newFileName();
    qint64 size() const { return size_; }
    ContentHash hash() const;

private:
    void startWriteBack();

    QFile file_;
    std::shared_ptr<TempFile> owner_;
    XXH3_state_s *state_ = nullptr;
    qint64 size_ = 0;
    qint64 writeBackFrom_ = 0; // where the data not yet handed to the disk begins
};

} // namespace ombrix::http
