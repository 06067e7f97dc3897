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
    QFile file(markerPath(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        // Present but unreadable (permissions, a failing disk) is not "absent":
        // it must not be replaced as if the folder had never had one.
        return {QFileInfo::exists(file.fileName()) ? Found::Marker : Found::NoMarker, {}};
    }
    return {Found::Marker, idFrom(file.read(kReadBytes))};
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

bool BackupFolderMarker::mayAdopt(const QString &folder)
{
    if (!holdsSomething(folder))
        return false;
#if defined(Q_OS_LINUX)
    QFile fstab(QStringLiteral("/etc/fstab"));
    if (fstab.open(QIODevice::ReadOnly)) {
        const QString mountPoint = fstabMountPointOf(folder, fstab.readAll());
        if (!mountPoint.isEmpty() && QDir::cleanPath(QStorageInfo(mountPoint).rootPath()) != mountPoint)
            return false;
    }
#endif
    return true;
}

} // namespace ombrix
