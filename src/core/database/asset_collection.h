#pragma once

#include "core/database/album_summary_row.h"
#include "core/database/asset.h"
#include "core/database/asset_id_path_map.h"
#include "core/database/asset_id_path_sink.h"

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrix::database {

class StoreThread;

// The Asset records. Every operation runs on the store thread and resumes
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

    // Stores a new record (id kAssignOnInsertId) in a transaction of its own
    // and returns its id once committed.
    QCoro::Task<qint64> insert(Asset asset);

    // albumName of every record, absent ones included.
    QCoro::Task<std::vector<std::optional<QString>>> albumNames() const;
    // assetId of every record, absent ones included.
    QCoro::Task<std::vector<std::optional<QString>>> assetIds() const;
    QCoro::Task<std::vector<Asset>> byAlbumName(std::optional<QString> albumName) const;
    // The records of an album whose assetId is present and not empty.
    QCoro::Task<std::vector<Asset>> listedByAlbumName(std::optional<QString> albumName) const;
    // The record with the lowest id among those carrying `assetId`.
    QCoro::Task<std::optional<Asset>> firstByAssetId(QString assetId) const;

    // Reads that answer a catalogue question in one query instead of one per
    // album or per asset.

    // One row per distinct album name (the absent one included), in the
    // order of each album's first record.
    QCoro::Task<std::vector<AlbumSummaryRow>> albumSummaries() const;
    // The listed records of an album: each assetId at the place of its first
    // record, with the savedPath of its last one. recordsRead counts the
    // listed records.
    QCoro::Task<AssetIdPathScan> listedPathsByAlbumName(std::optional<QString> albumName) const;
    // Every present, non-empty assetId at the place of its first record, with
    // that first record's savedPath, handed to `sink` as they are read from a
    // cursor in id order, on the reading connection's thread; `finish` or
    // `fail` is called there too. Only the ids' hashes are kept, not the ids.
    // Scans run one at a time, in the order they were asked for. Returns the
    // number of records read (all of them).
    QCoro::Task<qint64> streamFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink) const;
    // The same scan, started and left to run: the caller hears of it only
    // through the sink. `recordsRead`, when given, is called on the reading
    // thread with the number of records read once the scan has finished.
    void startStreamingFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink,
                                              std::function<void(qint64 recordsRead)> recordsRead = {}) const;

private:
    StoreThread *thread_;
    StoreThread *reader_;
};

} // namespace ombrix::database
