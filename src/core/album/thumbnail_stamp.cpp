/*
 * Turns a file's size and modification time into a SourceState, and keeps such a state as text in
 * an extended attribute. A path and an open descriptor end in the same conversion on Unix, so
 * states from either can be compared with ==. The stamp is written through a descriptor and read
 * back by path; what cannot be read or parsed comes back absent.
 */
#include "core/album/thumbnail_stamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

#if defined(Q_OS_LINUX)
#include <sys/xattr.h>
#endif

namespace ombrix {
namespace {

#if defined(Q_OS_LINUX)
constexpr const char *kAttribute = "user.ombrix.source";
#endif

#if defined(Q_OS_UNIX)
std::optional<SourceState> fromStat(const struct stat &info)
{
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
#if defined(Q_OS_MACOS)
    const qint64 modifiedMs = qint64(info.st_mtimespec.tv_sec) * 1000 + info.st_mtimespec.tv_nsec / 1000000;
#else
    // Whole milliseconds, the rest cut off: 5 s and 1999999 ns give 5001.
    const qint64 modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
#endif
    return SourceState{qint64(info.st_size), modifiedMs};
}
#endif

} // namespace

std::optional<SourceState> sourceStateOf(const QString &path)
{
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return fromStat(info);
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return SourceState{info.size(), info.lastModified().toMSecsSinceEpoch()};
#endif
}

std::optional<SourceState> sourceStateOfOpenFile([[maybe_unused]] int fd)
{
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return std::nullopt;
    return fromStat(info);
#else
    return std::nullopt;
#endif
}

bool writeSourceStamp([[maybe_unused]] int fd, [[maybe_unused]] const SourceState &state)
{
#if defined(Q_OS_LINUX)
    const QByteArray value = QByteArray::number(state.size) + ' ' + QByteArray::number(state.modifiedMs);
    return ::fsetxattr(fd, kAttribute, value.constData(), size_t(value.size()), 0) == 0;
#else
    return false;
#endif
}

std::optional<SourceState> readSourceStamp([[maybe_unused]] const QString &thumbnailPath)
{
#if defined(Q_OS_LINUX)
    char value[64];
    // Two 64-bit numbers and a space take at most 41 bytes. A longer value makes getxattr fail
    // with -1 and counts as no stamp.
    const ssize_t length =
        ::getxattr(QFile::encodeName(thumbnailPath).constData(), kAttribute, value, sizeof value - 1);
    if (length <= 0)
        return std::nullopt;
    const QList<QByteArray> fields = QByteArray(value, qsizetype(length)).split(' ');
    bool sizeOk = false;
    bool timeOk = false;
    // value() gives an empty array for a missing field, whose conversion fails, so checking the
    // field count afterwards is enough.
    const SourceState state{fields.value(0).toLongLong(&sizeOk), fields.value(1).toLongLong(&timeOk)};
    if (fields.size() != 2 || !sizeOk || !timeOk)
        return std::nullopt;
    return state;
#else
    return std::nullopt;
#endif
}

} // namespace ombrix
