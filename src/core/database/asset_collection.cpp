#include "core/database/asset_collection.h"

#include "core/database/asset_id_index.h"
#include "core/database/commit_fault.h"
#include "core/database/sql_values.h"
#include "core/database/store_thread.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace ombrix::database {
namespace {

constexpr const char *kColumns = "id, savedPath, thumbNailSavedPath, assetId, title, albumName, "
                                 "mimeType, createdTime, modifiedTime";

std::string selectAssets(const char *where)
{
    return std::string("SELECT ") + kColumns + " FROM Asset WHERE " + where;
}

Asset readAsset(const SQLite::Statement &row)
{
    Asset asset;
    asset.id = row.getColumn(0).getInt64();
    asset.savedPath = sql::optionalText(row.getColumn(1));
    asset.thumbNailSavedPath = sql::optionalText(row.getColumn(2));
    asset.assetId = sql::optionalText(row.getColumn(3));
    asset.title = sql::optionalText(row.getColumn(4));
    asset.albumName = sql::optionalText(row.getColumn(5));
    asset.mimeType = sql::optionalText(row.getColumn(6));
    asset.createdTime = sql::optionalTime(row.getColumn(7));
    asset.modifiedTime = sql::optionalTime(row.getColumn(8));
    return asset;
}

std::vector<Asset> readAssets(SQLite::Statement &query)
{
    std::vector<Asset> assets;
    while (query.executeStep())
        assets.push_back(readAsset(query));
    return assets;
}

std::vector<std::optional<QString>> readOptionalTexts(SQLite::Statement &query)
{
    std::vector<std::optional<QString>> values;
    while (query.executeStep())
        values.push_back(sql::optionalText(query.getColumn(0)));
    return values;
}

} // namespace

// The operations are plain functions that hand back takeResult's task: GCC 12
// destroys a lambda (or any aggregate) temporary twice when it sits in an
// expression that also holds a co_await.

QCoro::Task<qint64> AssetCollection::insert(Asset asset)
{
    return takeResult(thread_->run([asset = std::move(asset)](SQLite::Database &db) {
        if (asset.id != kAssignOnInsertId)
            throw std::invalid_argument("only new Asset records are inserted; records are never updated");
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db,
            "INSERT INTO Asset (savedPath, thumbNailSavedPath, assetId, title, albumName, mimeType,"
            " createdTime, modifiedTime) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        sql::bindText(insert, 1, asset.savedPath);
        sql::bindText(insert, 2, asset.thumbNailSavedPath);
        sql::bindText(insert, 3, asset.assetId);
        sql::bindText(insert, 4, asset.title);
        sql::bindText(insert, 5, asset.albumName);
        sql::bindText(insert, 6, asset.mimeType);
        sql::bindTime(insert, 7, asset.createdTime);
        sql::bindTime(insert, 8, asset.modifiedTime);
        insert.exec();
        const qint64 id = db.getLastInsertRowid();
        CommitFault::commit(transaction);
        return id;
    }));
}

QCoro::Task<std::vector<std::optional<QString>>> AssetCollection::albumNames() const
{
    return takeResult(thread_->run([](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT albumName FROM Asset ORDER BY id");
        return readOptionalTexts(query);
    }));
}

QCoro::Task<std::vector<std::optional<QString>>> AssetCollection::assetIds() const
{
    return takeResult(thread_->run([](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT assetId FROM Asset ORDER BY id");
        return readOptionalTexts(query);
    }));
}

QCoro::Task<std::vector<Asset>> AssetCollection::byAlbumName(std::optional<QString> albumName) const
{
    return takeResult(thread_->run([albumName = std::move(albumName)](SQLite::Database &db) {
        // IS rather than = so that an absent name matches the absent ones.
        SQLite::Statement query(db, selectAssets("albumName IS ?1 ORDER BY id"));
        sql::bindText(query, 1, albumName);
        return readAssets(query);
    }));
}

// "> ''" fails NULL and the empty text alike. The unary + keeps the planner on
// the album index: the album bounds the rows, the id condition only filters.
static constexpr const char *kListedOfAlbum = "albumName IS ?1 AND +assetId > '' ORDER BY id";

QCoro::Task<std::vector<Asset>> AssetCollection::listedByAlbumName(std::optional<QString> albumName) const
{
    return takeResult(thread_->run([albumName = std::move(albumName)](SQLite::Database &db) {
        SQLite::Statement query(db, selectAssets(kListedOfAlbum));
        sql::bindText(query, 1, albumName);
        return readAssets(query);
    }));
}

QCoro::Task<std::optional<Asset>> AssetCollection::firstByAssetId(QString assetId) const
{
    return takeResult(thread_->run([assetId = std::move(assetId)](SQLite::Database &db) {
        SQLite::Statement query(db, selectAssets("assetId = ?1 ORDER BY id LIMIT 1"));
        sql::bindText(query, 1, assetId);
        return query.executeStep() ? std::optional<Asset>(readAsset(query)) : std::nullopt;
    }));
}

QCoro::Task<std::vector<AlbumSummaryRow>> AssetCollection::albumSummaries() const
{
    return takeResult(thread_->run([](SQLite::Database &db) {
        // The grouping reads only the album index; the cover is one short walk
        // of that index per album, to its first record with an assetId.
        SQLite::Statement query(db, R"sql(
            SELECT g.albumName, g.count,
                   (SELECT c.assetId FROM Asset c
                     WHERE c.albumName IS g.albumName AND c.assetId IS NOT NULL
                     ORDER BY c.id LIMIT 1)
              FROM (SELECT albumName, COUNT(*) AS count, MIN(id) AS firstId
                      FROM Asset GROUP BY albumName) g
             ORDER BY g.firstId)sql");
        std::vector<AlbumSummaryRow> rows;
        while (query.executeStep()) {
            rows.push_back({sql::optionalText(query.getColumn(0)), query.getColumn(1).getInt64(),
                            sql::optionalText(query.getColumn(2))});
        }
        return rows;
    }));
}

QCoro::Task<AssetIdPathScan> AssetCollection::listedPathsByAlbumName(std::optional<QString> albumName) const
{
    return takeResult(thread_->run([albumName = std::move(albumName)](SQLite::Database &db) {
        SQLite::Statement query(db, std::string("SELECT assetId, savedPath FROM Asset WHERE ") + kListedOfAlbum);
        sql::bindText(query, 1, albumName);
        AssetIdPathScan scan;
        AssetIdIndex index(scan.paths.assetIds, 0);
        // A later record of an id replaces its path, so the paths are packed
        // only once every record has been read.
        std::vector<QByteArray> paths;
        QByteArray repairedId, repairedPath;
        while (query.executeStep()) {
            ++scan.recordsRead;
            const QByteArrayView assetId = sql::utf8(query.getColumn(0), repairedId);
            QByteArray path = sql::utf8(query.getColumn(1), repairedPath).toByteArray();
            const qsizetype place = index.findOrReserve(assetId);
            if (place < 0) {
                scan.paths.assetIds.append(assetId);
                paths.push_back(std::move(path));
            } else {
                paths[size_t(place)] = std::move(path);
            }
        }
        for (const QByteArray &path : paths)
            scan.paths.savedPaths.append(QByteArrayView(path));
        return scan;
    }));
}

namespace {

using PreparedRow = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

// Stepped through the C interface: SQLiteCpp's columns cost a reference
// count each, a million times over.
PreparedRow prepare(SQLite::Database &db, const char *sql)
{
    sqlite3_stmt *prepared = nullptr;
    const int result = sqlite3_prepare_v2(db.getHandle(), sql, -1, &prepared, nullptr);
    PreparedRow row(prepared, &sqlite3_finalize);
    if (result != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), result);
    return row;
}

// The records whose asset id an earlier record carries, in ascending id,
// found by walking the (assetId, id) index, where the records of one id
// stand together and in id order: no table of the ids seen is needed. Absent
// when some asset id is stored as something other than valid UTF-8 text:
// such ids read as their repaired text, and equal repaired texts need not
// stand together in the index.
std::optional<std::vector<qint64>> repeatedRecords(SQLite::Database &db)
{
    const PreparedRow row = prepare(db, "SELECT assetId, id FROM Asset ORDER BY assetId, id");
    std::vector<qint64> repeats;
    std::string previous; // reuses its buffer from one id to the next
    int step;
    while ((step = sqlite3_step(row.get())) == SQLITE_ROW) {
        const int type = sqlite3_column_type(row.get(), 0);
        if (type == SQLITE_NULL)
            continue;
        if (type != SQLITE_TEXT)
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(row.get(), 0));
        const QByteArrayView assetId(bytes, sqlite3_column_bytes(row.get(), 0));
        if (assetId.isEmpty())
            continue;
        if (assetId == QByteArrayView(previous.data(), qsizetype(previous.size()))) {
            repeats.push_back(sqlite3_column_int64(row.get(), 1));
            continue;
        }
        if (!assetId.isValidUtf8())
            return std::nullopt;
        previous.assign(assetId.data(), size_t(assetId.size()));
    }
    if (step != SQLITE_DONE)
        throw SQLite::Exception(db.getHandle(), step);
    std::sort(repeats.begin(), repeats.end());
    return repeats;
}

} // namespace

namespace {

QFuture<std::shared_ptr<qint64>> scanFirstPathOfEachAssetId(StoreThread &reader, std::shared_ptr<AssetIdPathSink> sink)
{
    auto scan = reader.run([sink](SQLite::Database &db) {
        // One snapshot for every read of the scan.
        SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
        const std::optional<std::vector<qint64>> repeats = repeatedRecords(db);
        auto nextRepeat = repeats ? repeats->begin() : std::vector<qint64>::const_iterator();

        // Only where the index cannot tell the repeats: a table of the ids
        // seen, which costs a cache miss a record.
        std::optional<SeenAssetIds> seen;
        SQLite::Statement readBack(db, "SELECT assetId FROM Asset WHERE id = ?1");
        QByteArray repairedBack;
        if (!repeats) {
            constexpr qint64 kMostReserved = qint64(1) << 21;
            const qint64 records = std::clamp(
                qint64(db.execAndGet("SELECT ifnull(max(id), 0) FROM Asset").getInt64()), qint64(0), kMostReserved);
            seen.emplace(records, [&](qint64 recordId) {
                readBack.reset();
                readBack.bind(1, int64_t(recordId));
                return readBack.executeStep() ? sql::utf8(readBack.getColumn(0), repairedBack).toByteArray()
                                              : QByteArray();
            });
        }

        const PreparedRow row = prepare(db, "SELECT id, assetId, savedPath FROM Asset ORDER BY id");
        qint64 read = 0;
        QByteArray repairedId, repairedPath;
        int step;
        while ((step = sqlite3_step(row.get())) == SQLITE_ROW) {
            ++read;
            const QByteArrayView assetId = sql::utf8(row.get(), 1, repairedId);
            if (assetId.isEmpty())
                continue;
            const qint64 recordId = sqlite3_column_int64(row.get(), 0);
            if (repeats) {
                while (nextRepeat != repeats->end() && *nextRepeat < recordId)
                    ++nextRepeat;
                if (nextRepeat != repeats->end() && *nextRepeat == recordId)
                    continue;
            } else if (seen->seenBefore(assetId, recordId)) {
                continue;
            }
            sink->add(assetId, sql::utf8(row.get(), 2, repairedPath));
        }
        if (step != SQLITE_DONE)
            throw SQLite::Exception(db.getHandle(), step);
        sink->finish();
        snapshot.commit();
        return read;
    });
    // Whatever stopped the scan, before or during its job, the sink hears of
    // it; the continuation runs on the reading thread as the job ends.
    return scan.then(QtFuture::Launch::Sync, [sink](QFuture<std::shared_ptr<qint64>> done) {
        std::exception_ptr failure;
        QString reason;
        try {
            return done.result();
        } catch (const std::exception &e) {
            failure = std::current_exception();
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            failure = std::current_exception();
            reason = QStringLiteral("unknown error");
        }
        sink->fail(reason);
        std::rethrow_exception(failure);
    });
}

} // namespace

QCoro::Task<qint64> AssetCollection::streamFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink) const
{
    return takeResult(scanFirstPathOfEachAssetId(*reader_, std::move(sink)));
}

void AssetCollection::startStreamingFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink,
                                                           std::function<void(qint64)> recordsRead) const
{
    scanFirstPathOfEachAssetId(*reader_, std::move(sink))
        .then(QtFuture::Launch::Sync, [recordsRead = std::move(recordsRead)](std::shared_ptr<qint64> read) {
            if (recordsRead)
                recordsRead(*read);
        });
}

} // namespace ombrix::database
