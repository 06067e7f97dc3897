#include "album/service_album.h"

#include "database/my_database.h"
#include "log/xlog.h"

#include <stdexcept>

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("AlbumService");

QString orNull(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

} // namespace

QCoro::Task<std::vector<DesktopAlbumInfo>> AlbumService::getAlbumsNameCountCoverId()
{
    database::Store *store = co_await database_->database();
    const auto rows = co_await store->assets().albumSummaries();
    std::vector<DesktopAlbumInfo> albums;
    albums.reserve(rows.size());
    for (const auto &row : rows) {
        if (!row.coverAssetId) {
            throw std::runtime_error("album " + orNull(row.albumName).toStdString()
                                     + " has no asset with an assetId for its cover");
        }
        albums.push_back({row.albumName, row.count, *row.coverAssetId});
    }
    co_return albums;
}

QCoro::Task<database::AssetIdPathMap> AlbumService::getAssetIdListAndPathByAlbumName(QString albumName)
{
    database::Store *store = co_await database_->database();
    auto scan = co_await store->assets().listedPathsByAlbumName(std::move(albumName));
    XLog::d(QStringLiteral("_getAssetIdList count: %1").arg(scan.recordsRead), kTag);
    co_return std::move(scan.paths);
}

QCoro::Task<database::AssetIdPathMap> AlbumService::getAllAssetIdListAndPath()
{
    database::Store *store = co_await database_->database();
    auto scan = co_await store->assets().firstPathOfEachAssetId();
    XLog::d(QStringLiteral("_getAllAssetIdList count: %1").arg(scan.recordsRead), kTag);
    // One line for all ids rather than two per id: a million lines would cost
    // more than the answer.
    qsizetype withoutPath = 0;
    for (qsizetype i = 0; i < scan.paths.size(); ++i)
        withoutPath += scan.paths.savedPaths.utf8(i).isEmpty() ? 1 : 0;
    XLog::d(QStringLiteral("_getAllAssetIdList paths of %1 asset ids, %2 without a path")
                .arg(scan.paths.size())
                .arg(withoutPath),
            kTag);
    co_return std::move(scan.paths);
}

QCoro::Task<std::optional<QString>> AlbumService::getFilePathByAssetId(QString assetId)
{
    const auto asset = co_await getDbAssetById(std::move(assetId));
    if (!asset) {
        XLog::d(QStringLiteral("_getFilePathByAssetId asset null"), kTag);
        co_return std::nullopt;
    }
    XLog::d(QStringLiteral("_getFilePathByAssetId path ") + orNull(asset->savedPath), kTag);
    co_return asset->savedPath;
}

QCoro::Task<std::optional<database::Asset>> AlbumService::getDbAssetById(QString assetId)
{
    XLog::d(QStringLiteral("getDbAssetById for asset ") + assetId, kTag);
    database::Store *store = co_await database_->database();
    co_return co_await store->assets().firstByAssetId(std::move(assetId));
}

} // namespace ombrix
