#include "core/platform/disk_commit.h"

#include <QFile>

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ombrix {

namespace {

std::atomic<DiskCommit *> installed{nullptr};

} // namespace

DiskCommit &DiskCommit::steps()
{
    static DiskCommit real;
    DiskCommit *current = installed.load(std::memory_order_acquire);
    return current ? *current : real;
}

void DiskCommit::install(DiskCommit *steps)
{
    installed.store(steps, std::memory_order_release);
}

bool DiskCommit::write(QFileDevice &file, const char *data, qint64 size, QString *error)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0) {
            *error = file.errorString();
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool DiskCommit::remove(const QString &path, QString *error)
{
    QFile file(path);
    if (file.remove() || !file.exists())
        return true;
    *error = file.errorString();
    return false;
}

#ifdef _WIN32

namespace {

QString lastError()
{
    return QStringLiteral("error ") + QString::number(GetLastError());
}

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

} // namespace

DiskCommit::RenameOutcome DiskCommit::renameNoReplace(const QString &from, const QString &to, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target.
    if (MoveFileExW(wide(from), wide(to), MOVEFILE_WRITE_THROUGH))
        return RenameOutcome::Renamed;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return RenameOutcome::TargetExists;
    *error = lastError();
    return RenameOutcome::Failed;
}

bool DiskCommit::flushFile(const QString &path, QString *error)
{
    HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = lastError();
        return false;
    }
    const bool flushed = FlushFileBuffers(file);
    if (!flushed)
        *error = lastError();
    CloseHandle(file);
    return flushed;
}

// The move itself was written through; Windows has no folder to flush.
bool DiskCommit::flushFolder(const QString &, QString *)
{
    return true;
}

#else

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The file system cannot make a hard link (FAT, some network shares): the
// name is claimed with an exclusive create, then the file is renamed over
// that empty placeholder, which only this call can own.
DiskCommit::RenameOutcome renameOverPlaceholder(const QByteArray &from, const QByteArray &to, QString *error)
{
    const int placeholder = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (placeholder < 0) {
        if (errno == EEXIST)
            return DiskCommit::RenameOutcome::TargetExists;
        *error = errnoText();
        return DiskCommit::RenameOutcome::Failed;
    }
    ::close(placeholder);
    if (std::rename(from.constData(), to.constData()) != 0) {
        *error = errnoText();
        ::unlink(to.constData());
        return DiskCommit::RenameOutcome::Failed;
    }
    return DiskCommit::RenameOutcome::Renamed;
}

// A second name for the file, then the first one goes: link() never replaces.
DiskCommit::RenameOutcome linkThenUnlink(const QByteArray &from, const QByteArray &to, QString *error)
{
    if (::link(from.constData(), to.constData()) == 0) {
        // Should this fail, the file keeps its hidden temporary name as well,
        // which the next start-up clean-up removes.
        ::unlink(from.constData());
        return DiskCommit::RenameOutcome::Renamed;
    }
    if (errno == EEXIST)
        return DiskCommit::RenameOutcome::TargetExists;
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
        return renameOverPlaceholder(from, to, error);
    *error = errnoText();
    return DiskCommit::RenameOutcome::Failed;
}

bool syncDescriptor(int fd, bool dataOnly)
{
#ifdef __APPLE__
    // fsync on macOS leaves the data in the drive's cache.
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
    (void)dataOnly;
    return ::fsync(fd) == 0;
#else
    return (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
#endif
}

} // namespace

DiskCommit::RenameOutcome DiskCommit::renameNoReplace(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return RenameOutcome::Renamed;
    if (errno == EEXIST)
        return RenameOutcome::TargetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        *error = errnoText();
        return RenameOutcome::Failed;
    }
#elif defined(__APPLE__)
    if (::renamex_np(source.constData(), target.constData(), RENAME_EXCL) == 0)
        return RenameOutcome::Renamed;
    if (errno == EEXIST)
        return RenameOutcome::TargetExists;
    if (errno != ENOTSUP && errno != EINVAL) {
        *error = errnoText();
        return RenameOutcome::Failed;
    }
#endif
    // The file system does not know an exclusive rename.
    return linkThenUnlink(source, target, error);
}

bool DiskCommit::flushFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText();
        return false;
    }
    const bool flushed = syncDescriptor(fd, true);
    if (!flushed)
        *error = errnoText();
    ::close(fd);
    return flushed;
}

bool DiskCommit::flushFolder(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText();
        return false;
    }
    // Some file systems cannot sync a folder and say so with EINVAL; their
    // renames are as durable as they get.
    const bool flushed = syncDescriptor(fd, false) || errno == EINVAL;
    if (!flushed)
        *error = errnoText();
    ::close(fd);
    return flushed;
}

#endif

} // namespace ombrix
