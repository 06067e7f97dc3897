#include "core/album/stored_files.h"

#include "core/album/album_log.h"
#include "core/album/folder_containment.h"
#include "core/common/backup_folder_files.h"
#include "core/database/my_database.h"
#include "core/log/xlog.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace ombrix {
namespace {

QStringList backupFoldersOf(const StoredFolders &folders)
{
    if (folders.backupFolders)
        return folders.backupFolders();
    return folders.backupFolder.isEmpty() ? QStringList() : QStringList{folders.backupFolder};
}

} // namespace

std::optional<StoredFile> locateStoredFile(const StoredFolders &folders, const QString &savedPath)
{
    const QStringList list = backupFoldersOf(folders);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto inside = resolveBelowFolder(list[i], savedPath);
        if (!inside)
            continue;
        // The folder's marker is the program's own, never a stored file.
        if (inside->relative == kBackupFolderMarkerName)
            return std::nullopt;
        StoredFile file;
        file.path = inside->path;
        if (i > 0)
            file.place = inside->path;
        else if (inside->relative.contains(QLatin1Char('/')))
            file.place = inside->relative;
        file.available = !folders.isAvailable || folders.isAvailable(list[i]);
        return file;
    }
    return std::nullopt;
}

StoredFiles::StoredFiles(database::MyDataBase &database, StoredFolders folders)
    : database_(&database)
    , folders_(std::move(folders))
{
    pathLookups_.setMaxThreadCount(2);
}

StoredFiles::~StoredFiles() = default;

QCoro::Task<std::optional<QString>> StoredFiles::getFilePathByAssetId(QString assetId)
{
    const auto asset = co_await getDbAssetById(std::move(assetId));
    if (!asset) {
        XLog::d(QStringLiteral("_getFilePathByAssetId asset null"), albumLogTag());
        co_return std::nullopt;
    }
    XLog::d(QStringLiteral("_getFilePathByAssetId path ") + XLog::outside(orNull(asset->savedPath)), albumLogTag());
    co_return asset->savedPath;
}

QCoro::Task<std::optional<database::Asset>> StoredFiles::getDbAssetById(QString assetId)
{
    XLog::d(QStringLiteral("getDbAssetById for asset ") + XLog::outside(assetId), albumLogTag());
    database::Store *store = co_await database_->database();
    co_return co_await store->assets().firstByAssetId(std::move(assetId));
}

QCoro::Task<std::optional<QString>> StoredFiles::resolveStoredFile(QString savedPath)
{
    // The future is named apart from the co_await: GCC 12 destroys a lambda
    // temporary twice when it sits in an expression that holds a co_await.
    const QFuture<std::optional<StoredFile>> lookup = QtConcurrent::run(
        &pathLookups_, [folders = folders_, savedPath] { return locateStoredFile(folders, savedPath); });
    const std::optional<StoredFile> stored = co_await lookup;
    if (!stored) {
        XLog::d(QStringLiteral("stored file outside the backup folder: ") + XLog::outside(savedPath), albumLogTag());
        co_return std::nullopt;
    }
    if (!stored->available) {
        XLog::d(QStringLiteral("backup folder not available for ") + XLog::outside(savedPath), albumLogTag());
        co_return std::nullopt;
    }
    co_return stored->path;
}

} // namespace ombrix
