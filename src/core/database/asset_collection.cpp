#include "core/database/asset_collection.h"

#include "core/database/commit_fault.h"
#include "core/database/sql_values.h"
#include "core/database/store_thread.h"

#include <SQLiteCpp/Statement.h>

#include <QDateTime>

#include <stdexcept>
#include <string>

namespace ombrix::database {
namespace {

constexpr const char *kColumns = "id, savedPath, thumbNailSavedPath, assetId, title, albumName, "
                                 "mimeType, createdTime, modifiedTime";

// Records held back from the phone (missing or damaged on disk) read as if
// they were not there.
std::string selectAssets(const char *where)
{
    return std::string("SELECT ") + kColumns + " FROM Asset WHERE " + kNotHeldBack + " AND " + where;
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

QCoro::Task<qint64> AssetCollection::insert(Asset asset, std::optional<ArrivedFile> arrived)
{
    const QFuture<qint64> committed = queueInsert(std::move(asset), std::move(arrived));
    co_return co_await committed;
}

QFuture<qint64> AssetCollection::queueInsert(Asset asset, std::optional<ArrivedFile> arrived)
{
    if (asset.id != kAssignOnInsertId)
        throw std::invalid_argument("only new Asset records are inserted; records are never updated");
    // Grouped: the records of uploads that finish together share one commit.
    return thread_->runGrouped([asset = std::move(asset), arrived](SQLite::Database &db) {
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
        if (arrived) {
            // In the record's own savepoint: a record never stands without
            // what arrived, nor what arrived without its record.
            SQLite::Statement kept(db, "INSERT INTO AssetCheck (asset, size, mtimeNs, hash, state, checkedAt)"
                                       " VALUES (?1, ?2, ?3, ?4, 0, ?5)");
            kept.bind(1, int64_t(id));
            kept.bind(2, int64_t(arrived->size));
            kept.bind(3, int64_t(arrived->mtimeNs));
            const QByteArray hash = arrived->hash.bytes();
            kept.bind(4, hash.constData(), int(hash.size()));
            kept.bind(5, int64_t(QDateTime::currentMSecsSinceEpoch()));
            kept.exec();
            // The copy the phone sent again stands for the records it replaces.
            if (asset.assetId) {
                SQLite::Statement resent(db, "UPDATE AssetCheck SET resentAs = ?1 WHERE state <> 0 AND resentAs IS NULL"
                                             " AND asset IN (SELECT id FROM Asset WHERE assetId = ?2 AND id <> ?1)");
                resent.bind(1, int64_t(id));
                sql::bindText(resent, 2, asset.assetId);
                resent.exec();
            }
        }
        return id;
    });
}

QCoro::Task<std::vector<std::optional<QString>>> AssetCollection::albumNames() const
{
    return takeResult(thread_->run([](SQLite::Database &db) {
        SQLite::Statement query(db, std::string("SELECT albumName FROM Asset WHERE ") + kNotHeldBack + " ORDER BY id");
        return readOptionalTexts(query);
    }));
}

QCoro::Task<std::vector<std::optional<QString>>> AssetCollection::assetIds() const
{
    return takeResult(thread_->run([](SQLite::Database &db) {
        SQLite::Statement query(db, std::string("SELECT assetId FROM Asset WHERE ") + kNotHeldBack + " ORDER BY id");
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

QCoro::Task<std::vector<HeldRecord>> AssetCollection::heldByAssetId(QString assetId) const
{
    return takeResult(thread_->run([assetId = std::move(assetId)](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT a.id, a.savedPath, c.state, c.mtimeNs FROM Asset a"
                                    " JOIN AssetCheck c ON c.asset = a.id"
                                    " WHERE a.assetId = ?1 AND c.state <> 0 AND c.resentAs IS NULL ORDER BY a.id");
        sql::bindText(query, 1, assetId);
        std::vector<HeldRecord> held;
        while (query.executeStep()) {
            HeldRecord record;
            record.id = query.getColumn(0).getInt64();
            record.savedPath = sql::optionalText(query.getColumn(1)).value_or(QString());
            record.state = CheckState(query.getColumn(2).getInt());
            if (!query.getColumn(3).isNull())
                record.mtimeNs = query.getColumn(3).getInt64();
            held.push_back(std::move(record));
        }
        return held;
    }));
}

QCoro::Task<bool> AssetCollection::isHeldBack(QString assetId) const
{
    return takeResult(thread_->run([assetId = std::move(assetId)](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT 1 FROM Asset a JOIN AssetCheck c ON c.asset = a.id"
                                    " WHERE a.assetId = ?1 AND c.state <> 0 LIMIT 1");
        sql::bindText(query, 1, assetId);
        return query.executeStep();
    }));
}

QCoro::Task<std::vector<AlbumSummaryRow>> AssetCollection::albumSummaries() const
{
    // A catalogue scan that grows with the library: on the reading
    // connection, so that no upload's commit waits for it.
    return takeResult(reader_->run([](SQLite::Database &db) {
        // The grouping reads only the album index; the cover is one short walk
        // of that index per album, to its first record with an assetId.
        // Records held back from the phone are neither counted nor covers.
        const bool anyHeld = db.execAndGet(kAnyHeldBack).getInt() != 0;
        const std::string notHeld = anyHeld ? std::string(kNotHeldBack) : std::string("1");
        const std::string coverNotHeld = anyHeld ? "c." + notHeld : notHeld;
        SQLite::Statement query(db, R"sql(
            SELECT g.albumName, g.count,
                   (SELECT c.assetId FROM Asset c
                     WHERE c.albumName IS g.albumName AND c.assetId IS NOT NULL AND )sql" +
                                        coverNotHeld + R"sql(
                     ORDER BY c.id LIMIT 1)
              FROM (SELECT albumName, COUNT(*) AS count, MIN(id) AS firstId
                      FROM Asset WHERE )sql" +
                                        notHeld + R"sql(
                     GROUP BY albumName) g
             ORDER BY g.firstId)sql");
        std::vector<AlbumSummaryRow> rows;
        while (query.executeStep()) {
            rows.push_back({sql::optionalText(query.getColumn(0)), query.getColumn(1).getInt64(),
                            sql::optionalText(query.getColumn(2))});
        }
        return rows;
    }));
}

} // namespace ombrix::database
