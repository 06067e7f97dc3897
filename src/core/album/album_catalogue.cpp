#include "core/album/album_catalogue.h"

#include "core/album/album_log.h"
#include "core/database/my_database.h"
#include "core/log/xlog.h"

#include <stdexcept>

namespace ombrix {

AlbumCatalogue::AlbumCatalogue(database::MyDataBase &database)
    : database_(&database)
{
}

QCoro::Task<std::vector<DesktopAlbumInfo>> AlbumCatalogue::getAlbumsNameCountCoverId()
{
    database::Store *store = co_await database_->database();
    const auto rows = co_await store->assets().albumSummaries();
    std::vector<DesktopAlbumInfo> albums;
    albums.reserve(rows.size());
    for (const auto &row : rows) {
        if (!row.coverAssetId) {
            throw std::runtime_error("album " + orNull(row.albumName).toStdString() +
                                     " has no asset with an assetId for its cover");
        }
        albums.push_back({row.albumName, row.count, *row.coverAssetId});
    }
    co_return albums;
}

QCoro::Task<database::AssetIdPathMap> AlbumCatalogue::getAssetIdListAndPathByAlbumName(QString albumName)
{
    database::Store *store = co_await database_->database();
    // The streamed scan, kept whole: the list is computed one way only.
    auto collector = std::make_shared<database::AssetIdPathCollector>();
    const qint64 read = co_await store->assets().streamListedPathsByAlbumName(std::move(albumName), collector);
    XLog::d(QStringLiteral("_getAssetIdList count: %1").arg(read), albumLogTag());
    co_return collector->take();
}

QCoro::Task<>
AlbumCatalogue::startStreamingAssetIdListAndPathByAlbumName(QString albumName,
                                                            std::shared_ptr<database::AssetIdPathSink> sink)
{
    database::Store *store = co_await database_->database();
    store->assets().startStreamingListedPathsByAlbumName(std::move(albumName), std::move(sink), [](qint64 read) {
        XLog::d(QStringLiteral("_getAssetIdList count: %1").arg(read), albumLogTag());
    });
}

QCoro::Task<database::AssetIdPathMap> AlbumCatalogue::getAllAssetIdListAndPath()
{
    database::Store *store = co_await database_->database();
    // The streamed scan, kept whole: the list is computed one way only.
    auto collector = std::make_shared<database::AssetIdPathCollector>();
    const qint64 read = co_await store->assets().streamFirstPathOfEachAssetId(collector);
    database::AssetIdPathMap paths = collector->take();
    XLog::d(QStringLiteral("_getAllAssetIdList count: %1").arg(read), albumLogTag());
    // One line for all ids rather than two per id: a million lines would cost
    // more than the answer.
    qsizetype withoutPath = 0;
    for (qsizetype i = 0; i < paths.size(); ++i)
        withoutPath += paths.savedPaths.utf8(i).isEmpty() ? 1 : 0;
    XLog::d(QStringLiteral("_getAllAssetIdList paths of %1 asset ids, %2 without a path")
                .arg(paths.size())
                .arg(withoutPath),
            albumLogTag());
    co_return paths;
}

QCoro::Task<> AlbumCatalogue::startStreamingAllAssetIdListAndPath(std::shared_ptr<database::AssetIdPathSink> sink)
{
    database::Store *store = co_await database_->database();
    store->assets().startStreamingFirstPathOfEachAssetId(std::move(sink), [](qint64 read) {
        XLog::d(QStringLiteral("_getAllAssetIdList count: %1").arg(read), albumLogTag());
    });
}

QCoro::Task<bool> AlbumCatalogue::isHeldBack(QString assetId)
{
    database::Store *store = co_await database_->database();
    co_return co_await store->assets().isHeldBack(std::move(assetId));
}

} // namespace ombrix
