/*
 * Holds data in a file without a lasting name: the constructor opens a descriptor, append writes
 * through it and counts the bytes, and the destructor closes it, which frees the storage.
 */
#include "core/platform/unnamed_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ombrix {
namespace {

[[noreturn]] void failIn(const char *what, const QString &folder)
{
    throw std::runtime_error(std::string(what) + " in " + folder.toStdString() + ": " + std::strerror(errno));
}

int openUnnamed(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
#ifdef O_TMPFILE
    const int unnamed = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0)
        return unnamed;
#endif
    // Any O_TMPFILE failure ends up here. mkostemp replaces the X's in place, so unlink gets the
    // real name.
    QByteArray name = path + "/.unnamed-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0)
        failIn("cannot make a file", folder);
    ::unlink(name.constData());
    return named;
}

} // namespace

// folder_ is declared before fd_, so it is already set when openUnnamed reads it.
UnnamedFile::UnnamedFile(QString folder)
    : folder_(std::move(folder))
    , fd_(openUnnamed(folder_))
{
}

UnnamedFile::~UnnamedFile()
{
    ::close(fd_);
}

void UnnamedFile::append(const char *bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd_, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            failIn("cannot write a file", folder_);
        // After 4 of 10 bytes, the next write takes the remaining 6.
        bytes += written;
        count -= std::size_t(written);
        size_ += written;
    }
}

} // namespace ombrix
