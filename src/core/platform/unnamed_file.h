#pragma once

#include <QString>

#include <cstddef>

namespace ombrix {

// A file that has no name from the start (O_TMPFILE), so that nothing is left
// behind whatever happens to the process: it goes when its descriptor is
// closed. Where the file system cannot make one, a named file is made and
// unlinked at once. Read back through its descriptor (pread, sendfile).
class UnnamedFile {
public:
    // Made in `folder`, which must exist. Throws std::runtime_error, with the
    // folder and the system's reason, when no file can be made.
    explicit UnnamedFile(QString folder);
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile &) = delete;
    UnnamedFile &operator=(const UnnamedFile &) = delete;

    int fd() const { return fd_; }
    // Bytes written so far.
    qint64 size() const { return size_; }

    // Appends all of `bytes`, retrying short writes; throws
    // std::runtime_error when the disk refuses them.
    void append(const char *bytes, std::size_t count);

private:
    QString folder_; // for the error messages
    int fd_ = -1;
    qint64 size_ = 0;
};

} // namespace ombrix
