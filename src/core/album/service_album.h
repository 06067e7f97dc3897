#pragma once

#include "core/album/desktop_album_info.h"
#include "core/album/failed_thumbnails.h"
#include "core/album/thumbnail_encoder.h"
#include "core/database/asset.h"
#include "core/database/asset_collection.h"
#include "core/database/asset_id_path_map.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ombrix {

namespace database {
class MyDataBase;
}

// The folders whose files the service hands out. A savedPath that does not
// lie inside one of the backup folders is never served nor used as a
// thumbnail source.
struct AlbumFolders {
    // The backup folder, where it never changes (tests, benchmarks).
    QString backupFolder;
    // Where thumbnails are kept; ends with "/".
    QString thumbnailsFolder;
    // Every folder that is or has been the backup folder, the current one
    // first: what was stored in any of them stays downloadable. Set, it
    // stands for `backupFolder`. Asked from worker threads.
    std::function<QStringList()> backupFolders = {};
    // Whether `folder`, one of those, is the folder the photos were written
    // to and not an empty folder at its path (an unplugged drive's mount
    // point): nothing in it is served otherwise. Asked from worker threads
    // (it reads the folder's marker); unset: every folder is.
    std::function<bool(const QString &folder)> isAvailable = {};
};

// Answers the phone's catalogue questions from the stored Asset records. It
// keeps nothing between calls: each one reads the store afresh, with a fixed
// number of queries whatever the number of albums or assets.
class AlbumService {
public:
    explicit AlbumService(database::MyDataBase &database, AlbumFolders folders = {});
    ~AlbumService();
    AlbumService(const AlbumService &) = delete;
    AlbumService &operator=(const AlbumService &) = delete;

    // The nice value the thumbnail threads run at, where the platform has one.
    static constexpr int kEncoderNice = 10;
    // The pool thumbnails are made on (not the global one).
    QThreadPool &encoderPool() { return encoders_; }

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
    // savedPath of the first record carrying `assetId`.
    QCoro::Task<std::optional<QString>> getFilePathByAssetId(QString assetId);
    // The first record (lowest id) carrying `assetId`.
    QCoro::Task<std::optional<database::Asset>> getDbAssetById(QString assetId);
    // Whether a record of `assetId` is held back from the phone, its file
    // found missing or damaged; the reads above leave such records out.
    QCoro::Task<bool> isHeldBack(QString assetId);
    // The file to send as the asset's thumbnail: a video, or anything else
    // the encoder keeps unchanged, is its own and is sent from where it is;
    // a picture gets a thumbnail file made on the first request, and made
    // again when the stored file changes. Absent when no record carries the
    // id or the record's savedPath is empty; fails when the savedPath is
    // absent, outside the backup folders or in one that is not available, or
    // when the thumbnail cannot be made.
    QCoro::Task<std::optional<QString>> getThumbnailPathByAssetId(QString assetId);

    // The path to serve for a stored file: `savedPath` resolved inside a
    // backup folder that is available, or absent (and logged) otherwise.
    QCoro::Task<std::optional<QString>> resolveStoredFile(QString savedPath);

private:
    struct ThumbnailOutcome {
        QString path;  // the thumbnail, or the source itself when it is kept unchanged
        QString error; // empty when the thumbnail is in place
        ThumbnailEncoder::Written written;
        bool generated = false; // false: another request had already made it
        bool keptUnchanged = false;
    };

    QCoro::Task<std::optional<QString>> _generateThumbnailAndSave(std::optional<QString> sourcePath);

    database::MyDataBase *database_;
    AlbumFolders folders_;
    ThumbnailEncoder encoder_;
    // Path checks are quick but touch the disk; they get threads of their own
    // so that a request for a finished thumbnail never queues behind
    // re-encoding on the image pool.
    QThreadPool pathLookups_;
    // Where thumbnails are re-encoded: one thread per core, each at a lower
    // scheduling priority, so a screenful of re-encodes takes the processor
    // only when nothing else wants it (an upload another phone waits on, the
    // window) instead of sharing it half and half.
    QThreadPool encoders_;
    // Thumbnails being made, by thumbnail path: a second request for one
    // waits for the same generation instead of starting another.
    QHash<QString, QFuture<ThumbnailOutcome>> generations_;
    // Sources whose thumbnail failed: not tried again on every request.
    FailedThumbnails failures_;
    // Pictures the encoder kept unchanged once it read them (beyond the
    // limits, damaged): sent as they are, without reading them again, while
    // they stay the same.
    FailedThumbnails keptUnchanged_{image_limits::kRememberedFailures, std::numeric_limits<qint64>::max()};
};

} // namespace ombrix
