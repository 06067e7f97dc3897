#include "core/storage/backup_folder_marker.h"

#include "core/common/backup_folder_files.h"
#include "core/platform/disk_commit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <filesystem>
#include <system_error>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix {

namespace {

// 128 random bits as 32 lower-case hex digits: no two folders share one.
constexpr qsizetype kIdLength = 32;

QString markerPath(const QString &folder)
{
    return QDir::cleanPath(folder) + QLatin1Char('/') + kBackupFolderMarkerName;
}

QString newId()
{
    QString id;
    for (int i = 0; i < 2; ++i)
        id += QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    return id;
}

// The files the program itself leaves in a backup folder (an upload's
// temporary file, a marker being written): they say nothing about whether
// the folder was used.
bool isOwnFile(const QString &name)
{
    return name.startsWith(QStringLiteral(".ombrix-"));
}

bool holdsSomething(const QString &folder)
{
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        if (!isOwnFile(entries.fileName()))
            return true;
    }
    return false;
}

// fstab writes a space in a path as \040, and so on for tab, line end and
// the backslash itself.
QString unescapeFstab(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

// What opening `path` to read at most `maxBytes` of it found.
struct SmallRead {
    enum class Outcome {
        Absent,   // nothing under that name
        Unusable, // something, but not a regular file we can read (a FIFO, a device, a link, no permission)
        Read,
    };
    Outcome outcome = Outcome::Absent;
    QByteArray bytes;
};

// Opens without blocking, so a FIFO (which waits for a writer) or a device
// put in a file's place can never hold the reader, and reads only a regular
// file. With `followLinks` false a link in the file's place is not followed.
SmallRead readRegularFile(const QString &path, qint64 maxBytes, bool followLinks)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return {errno == ENOENT || errno == ENOTDIR ? SmallRead::Outcome::Absent : SmallRead::Outcome::Unusable, {}};
    SmallRead result{SmallRead::Outcome::Unusable, {}};
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        QByteArray bytes(maxBytes, Qt::Uninitialized);
        qint64 filled = 0;
        while (filled < maxBytes) {
            const ssize_t got = ::read(fd, bytes.data() + filled, size_t(maxBytes - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got < 0)
                    filled = -1;
                break;
            }
            filled += got;
        }
        if (filled >= 0) {
            bytes.truncate(filled);
            result = {SmallRead::Outcome::Read, bytes};
        }
    }
    ::close(fd);
    return result;
}

// fstab is read whole, but a mount table larger than this is not one.
constexpr qint64 kFstabReadBytes = 1 << 20;

bool sameOrBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool BackupFolderMarker::isValidId(const QString &id)
{
    if (id.size() != kIdLength)
        return false;
    for (const QChar c : id) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

BackupFolderMarker::Reading BackupFolderMarker::read(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {Found::NoFolder, {}};
    // The marker is only ever a regular file we wrote; a link, a FIFO or a
    // device in its place is not ours, and opening one must not wait.
    const SmallRead marker = readRegularFile(markerPath(folder), kReadBytes, false);
    switch (marker.outcome) {
    case SmallRead::Outcome::Absent:
        return {Found::NoMarker, {}};
    case SmallRead::Outcome::Unusable:
        // Present but unreadable (permissions, a failing disk, not a file) is
        // not "absent": it must not be replaced as if the folder had never had one.
        return {Found::Marker, {}};
    case SmallRead::Outcome::Read:
        break;
    }
    return {Found::Marker, idFrom(marker.bytes)};
}

QString BackupFolderMarker::idFrom(const QByteArray &contents)
{
    const QString id = QString::fromLatin1(contents.left(kReadBytes).trimmed());
    return isValidId(id) ? id : QString();
}

std::optional<QString> BackupFolderMarker::write(const QString &folder, QString *error)
{
    DiskCommit &disk = DiskCommit::steps();
    const QString id = newId();
    const QString target = markerPath(folder);
    // Written under a name of its own and renamed into place, so that a
    // reader never finds half an id.
    const QString temporary = target + QLatin1Char('-') + newId().left(12) + QStringLiteral(".tmp");
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            *error = QStringLiteral("cannot create ") + temporary + QStringLiteral(": ") + file.errorString();
            return std::nullopt;
        }
        const QByteArray line = id.toLatin1() + '\n';
        if (!disk.write(file, line.constData(), line.size(), error)) {
            file.close();
            QString ignored; // the write failed already; a leftover is a few bytes
            disk.remove(temporary, &ignored);
            return std::nullopt;
        }
    }
    bool placed = disk.flushFile(temporary, error);
    if (placed) {
        switch (disk.renameNoReplace(temporary, target, error)) {
        case DiskCommit::RenameOutcome::Renamed:
            break;
        case DiskCommit::RenameOutcome::TargetExists: {
            // Choosing the folder again: the new id replaces the old one in one step.
            std::error_code replaced;
            std::filesystem::rename(QFileInfo(temporary).filesystemFilePath(), QFileInfo(target).filesystemFilePath(),
                                    replaced);
            if (replaced) {
                *error = QString::fromStdString(replaced.message());
                placed = false;
            }
            break;
        }
        case DiskCommit::RenameOutcome::Failed:
            placed = false;
            break;
        }
    }
    if (!placed) {
        QString ignored;
        disk.remove(temporary, &ignored);
        return std::nullopt;
    }
    if (!disk.flushFolder(folder, error))
        return std::nullopt;
    return id;
}

QString BackupFolderMarker::fstabMountPointOf(const QString &folder, const QByteArray &fstab)
{
    const QString path = QDir::cleanPath(folder);
    QString found;
    for (const QByteArray &line : fstab.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[0].startsWith('#'))
            continue;
        const QString mountPoint = QDir::cleanPath(unescapeFstab(fields[1]));
        if (!mountPoint.startsWith(QLatin1Char('/')) || mountPoint == QStringLiteral("/"))
            continue;
        if (sameOrBelow(path, mountPoint) && mountPoint.size() > found.size())
            found = mountPoint;
    }
    return found;
}

QString BackupFolderMarker::unmountedMountPointOf(const QString &folder, const QByteArray &fstab)
{
    const QString mountPoint = fstabMountPointOf(folder, fstab);
    if (mountPoint.isEmpty() || QDir::cleanPath(QStorageInfo(mountPoint).rootPath()) == mountPoint)
        return {};
    return mountPoint;
}

bool BackupFolderMarker::mayAdopt(const QString &folder)
{
    if (!holdsSomething(folder))
        return false;
#if defined(Q_OS_LINUX)
    // A link is followed: some systems keep the table elsewhere and link it.
    const SmallRead fstab = readRegularFile(QStringLiteral("/etc/fstab"), kFstabReadBytes, true);
    if (fstab.outcome == SmallRead::Outcome::Read && !unmountedMountPointOf(folder, fstab.bytes).isEmpty())
        return false;
#endif
    return true;
}

} // namespace ombrix
