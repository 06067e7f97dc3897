#pragma once

#include "core/album/desktop_album_info.h"
#include "core/database/asset_id_path_map.h"
#include "core/database/asset_id_path_sink.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace ombrix {

namespace database {
class MyDataBase;
}

// Answers the phone's catalogue questions (the albums, the id lists) from the
// stored Asset records. It keeps nothing between calls: each one reads the
// store afresh, with a fixed number of queries whatever the number of albums
// or assets. It touches no stored file.
class AlbumCatalogue {
public:
    explicit AlbumCatalogue(database::MyDataBase &database);
    AlbumCatalogue(const AlbumCatalogue &) = delete;
    AlbumCatalogue &operator=(const AlbumCatalogue &) = delete;

    // One entry per distinct album name (the absent one included), in the
    // order each album's first record was stored. Fails as a whole when an
    // album has no record with an assetId to serve as its cover.
    QCoro::Task<std::vector<DesktopAlbumInfo>> getAlbumsNameCountCoverId();
    // The album's records with a non-empty assetId: each id at the place of
    // its first record, with the path of its last one.
    QCoro::Task<database::AssetIdPathMap> getAssetIdListAndPathByAlbumName(QString albumName);
    // The same pairs in the same order, handed to `sink` as the store reads
    // them, off the main thread; nothing of the list is held here. Returns
    // once the scan is under way: the sink hears how it ends.
    QCoro::Task<> startStreamingAssetIdListAndPathByAlbumName(QString albumName,
                                                              std::shared_ptr<database::AssetIdPathSink> sink);
    // Every non-empty assetId at the place of its first record, with the path
    // of that first record.
    QCoro::Task<database::AssetIdPathMap> getAllAssetIdListAndPath();
    // The same pairs in the same order, handed to `sink` as the store reads
    // them, off the main thread; nothing of the list is held here. Returns
    // once the scan is under way: the sink hears how it ends.
    QCoro::Task<> startStreamingAllAssetIdListAndPath(std::shared_ptr<database::AssetIdPathSink> sink);
    // Whether a record of `assetId` is held back from the phone, its file
    // found missing or damaged; the lists above and the stored files' reads
    // (`StoredFiles`) leave such records out.
    QCoro::Task<bool> isHeldBack(QString assetId);

private:
    database::MyDataBase *database_;
};

} // namespace ombrix
