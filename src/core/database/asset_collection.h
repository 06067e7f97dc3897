#pragma once

#include "core/database/album_summary_row.h"
#include "core/database/asset.h"
#include "core/database/asset_check.h"
#include "core/database/asset_id_path_sink.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrix::database {

class StoreThread;

// The Asset records. Every operation runs on the store thread (writes and
// lookups) or the reading connection's (the catalogue's scans) and resumes
// its caller on the main loop; results come in ascending id (the order the
// records were stored). Text conditions compare case-sensitively, and an
// absent album name matches the records that have none.
class AssetCollection {
public:
    AssetCollection(StoreThread &thread, StoreThread &reader)
        : thread_(&thread)
        , reader_(&reader)
    {
    }

    // Stores a new record (id kAssignOnInsertId) and returns its id once
    // committed. `arrived`, when given, is kept with it in the same
    // transaction, and marks the held-back records of the same asset id as
    // sent again. Records inserted while the store thread is busy share the
    // next commit (see StoreThread::runGrouped); a failed commit fails each
    // of them.
    QCoro::Task<qint64> insert(Asset asset, std::optional<ArrivedFile> arrived = std::nullopt);
    // The same, callable from any thread (a worker that has just placed the
    // file queues its record without a detour through the main loop).
    QFuture<qint64> queueInsert(Asset asset, std::optional<ArrivedFile> arrived = std::nullopt);

    // Records found missing or damaged on disk are held back from the phone:
    // every read below leaves them out, as if they had never been stored.

    // The held-back records of `assetId` that no phone has sent again.
    QCoro::Task<std::vector<HeldRecord>> heldByAssetId(QString assetId) const;
    // Whether some record of `assetId` is held back.
    QCoro::Task<bool> isHeldBack(QString assetId) const;

    // albumName of every record, absent ones included.
    QCoro::Task<std::vector<std::optional<QString>>> albumNames() const;
    // assetId of every record, absent ones included.
    QCoro::Task<std::vector<std::optional<QString>>> assetIds() const;
    QCoro::Task<std::vector<Asset>> byAlbumName(std::optional<QString> albumName) const;
    // The records of an album whose assetId is present and not empty.
    QCoro::Task<std::vector<Asset>> listedByAlbumName(std::optional<QString> albumName) const;
    // The record with the lowest id among those carrying `assetId`.
    QCoro::Task<std::optional<Asset>> firstByAssetId(QString assetId) const;

    // The catalogue's reads. Each runs on the reading connection (its own
    // thread, one job at a time, in the order asked), in a snapshot of its
    // own, so that uploads keep committing on the store thread meanwhile.

    // One row per distinct album name (the absent one included), in the
    // order of each album's first record.
    QCoro::Task<std::vector<AlbumSummaryRow>> albumSummaries() const;

    // The id lists, handed to `sink` pair by pair as a cursor in id order
    // reads them, on the reading thread; `finish` or `fail` is called there
    // too. Neither keeps the ids: what a scan holds grows with the number of
    // records that repeat an id, not with the list. The tasks return the
    // number of records read; the `start...` forms only start the scan, and
    // call `recordsRead` (when given) on the reading thread with that number
    // before the sink hears the end.

    // Every present, non-empty assetId at the place of its first record, with
    // that first record's savedPath. Counts every record.
    QCoro::Task<qint64> streamFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink) const;
    void startStreamingFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink,
                                              std::function<void(qint64 recordsRead)> recordsRead = {}) const;
    // The listed records of an album: each assetId at the place of its first
    // record, with the savedPath of its last one. Counts the listed records.
    QCoro::Task<qint64> streamListedPathsByAlbumName(std::optional<QString> albumName,
                                                     std::shared_ptr<AssetIdPathSink> sink) const;
    void startStreamingListedPathsByAlbumName(std::optional<QString> albumName, std::shared_ptr<AssetIdPathSink> sink,
                                              std::function<void(qint64 recordsRead)> recordsRead = {}) const;

private:
    StoreThread *thread_;
    StoreThread *reader_;
};

} // namespace ombrix::database
