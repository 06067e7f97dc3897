#pragma once

#include "album/desktop_album_info.h"
#include "common/process_instance.h"
#include "database/asset.h"
#include "database/asset_id_path_map.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace ombrix {

namespace database {
class MyDataBase;
}

// Answers the phone's catalogue questions from the stored Asset records. It
// keeps nothing between calls: each one reads the store afresh, with a fixed
// number of queries whatever the number of albums or assets.
class AlbumService : public ProcessInstance<AlbumService> {
public:
    explicit AlbumService(database::MyDataBase &database) : database_(&database) {}

    // One entry per distinct album name (the absent one included), in the
    // order each album's first record was stored. Fails as a whole when an
    // album has no record with an assetId to serve as its cover.
    QCoro::Task<std::vector<DesktopAlbumInfo>> getAlbumsNameCountCoverId();
    // The album's records with a non-empty assetId: each id at the place of
    // its first record, with the path of its last one.
    QCoro::Task<database::AssetIdPathMap> getAssetIdListAndPathByAlbumName(QString albumName);
    // Every non-empty assetId at the place of its first record, with the path
    // of that first record.
    QCoro::Task<database::AssetIdPathMap> getAllAssetIdListAndPath();
    // savedPath of the first record carrying `assetId`.
    QCoro::Task<std::optional<QString>> getFilePathByAssetId(QString assetId);
    // The first record (lowest id) carrying `assetId`.
    QCoro::Task<std::optional<database::Asset>> getDbAssetById(QString assetId);

private:
    database::MyDataBase *database_;
};

} // namespace ombrix
