#include "core/storage/backup_folder_check.h"

#include "core/log/xlog.h"
#include "core/storage/backup_folder_marker.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("BackupLocation");

// A folder whose contents belong to the system, or the place drives and
// homes hang from: a backup folder there would scatter photos among the
// system's files, or make the whole tree downloadable.
const QStringList kSystemFolders = {
    QStringLiteral("/bin"),  QStringLiteral("/boot"),  QStringLiteral("/dev"),   QStringLiteral("/etc"),
    QStringLiteral("/lib"),  QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
    QStringLiteral("/proc"), QStringLiteral("/sbin"),  QStringLiteral("/sys"),   QStringLiteral("/usr"),
};
// Parents of folders people do choose, but never a backup folder themselves.
const QStringList kSystemParents = {
    QStringLiteral("/home"), QStringLiteral("/media"), QStringLiteral("/mnt"),
    QStringLiteral("/opt"),  QStringLiteral("/root"),  QStringLiteral("/run"),
    QStringLiteral("/srv"),  QStringLiteral("/tmp"),   QStringLiteral("/var"),
};

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool sameOrInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = QDir::cleanPath(folder);
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

bool BackupFolderCheck::insideThumbnails(const QString &path, const QString &thumbnailsFolder)
{
    // The thumbnails folder as the file system sees it, links resolved where it exists.
    if (thumbnailsFolder.isEmpty())
        return false;
    if (sameOrInside(path, cleanAbsolute(thumbnailsFolder)))
        return true;
    const QString canonical = QFileInfo(thumbnailsFolder).canonicalFilePath();
    return !canonical.isEmpty() && sameOrInside(path, canonical);
}

bool BackupFolderCheck::isSystemFolder(const QString &cleanAbsolutePath)
{
    if (QFileInfo(cleanAbsolutePath).isRoot() || cleanAbsolutePath == QStringLiteral("/"))
        return true;
    if (kSystemParents.contains(cleanAbsolutePath))
        return true;
    for (const QString &system : kSystemFolders) {
        if (sameOrInside(cleanAbsolutePath, system))
            return true;
    }
    return false;
}

BackupFolderCheck::Checked BackupFolderCheck::createAndMark(const QString &candidate, const QString &thumbnailsFolder)
{
    if (candidate.isEmpty())
        return {std::nullopt, Refusal::CannotCreate, {}};
    const QString path = cleanAbsolute(candidate);
    // Judged before anything is created, and again once links are resolved.
    if (isSystemFolder(path))
        return {std::nullopt, Refusal::SystemFolder, {}};
    if (insideThumbnails(path, thumbnailsFolder))
        return {std::nullopt, Refusal::InsideThumbnails, {}};
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return {std::nullopt, Refusal::CannotCreate, {}};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return {std::nullopt, Refusal::CannotCreate, {}};
    if (isSystemFolder(canonical))
        return {std::nullopt, Refusal::SystemFolder, {}};
    if (insideThumbnails(canonical, thumbnailsFolder))
        return {std::nullopt, Refusal::InsideThumbnails, {}};
    // Writing the marker is also the test that the folder takes files: the
    // permission bits say too little (a read-only mount, an ACL).
    QString error;
    const std::optional<QString> id = BackupFolderMarker::write(canonical, &error);
    if (!id) {
        XLog::d(QStringLiteral("folder refused, no marker written: ") + error, kTag);
        return {std::nullopt, Refusal::NotWritable, {}};
    }
    return {canonical, std::nullopt, *id};
}

} // namespace ombrix
