#include "core/database/asset_collection.h"

#include "core/database/commit_fault.h"
#include "core/database/sql_values.h"
#include "core/database/store_thread.h"

#include <SQLiteCpp/Statement.h>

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
    const QFuture<qint64> committed = queueInsert(std::move(asset));
    co_return co_await committed;
}

QFuture<qint64> AssetCollection::queueInsert(Asset asset)
{
    if (asset.id != kAssignOnInsertId)
        throw std::invalid_argument("only new Asset records are inserted; records are never updated");
    // Grouped: the records of uploads that finish together share one commit.
    return thread_->runGrouped([asset = std::move(asset)](SQLite::Database &db) {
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
        return qint64(db.getLastInsertRowid());
    });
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
    // A catalogue scan that grows with the library: on the reading
    // connection, so that no upload's commit waits for it.
    return takeResult(reader_->run([](SQLite::Database &db) {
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

} // namespace ombrix::database
