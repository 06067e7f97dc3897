#include "core/database/check_records.h"

#include "core/database/sql_values.h"
#include "core/database/store_commits.h"
#include "core/database/store_schema.h"
#include "core/database/store_thread.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDateTime>

namespace ombrix::database {
namespace {

template <typename T> T waitFor(QFuture<std::shared_ptr<T>> future)
{
    future.waitForFinished();
    return std::move(*future.result()); // rethrows the job's exception
}

void bindOptional(SQLite::Statement &statement, int index, const std::optional<qint64> &value)
{
    if (value)
        statement.bind(index, int64_t(*value));
    else
        statement.bind(index);
}

} // namespace

CheckRecords::CheckRecords(StoreThread &writer, QString path)
    : writer_(&writer)
    , path_(std::move(path))
{
}

std::unique_ptr<CheckRecords> CheckRecords::openFile(const QString &path)
{
    auto thread = std::make_unique<StoreThread>();
    QFuture<void> opening = thread->open([path] {
        auto db = openStoreFile(path);
        // The program may start meanwhile and write: wait for it a little.
        db->setBusyTimeout(5000);
        return db;
    });
    opening.waitForFinished(); // rethrows why it could not be opened
    auto records = std::make_unique<CheckRecords>(*thread, path);
    records->ownWriter_ = std::move(thread);
    return records;
}

CheckRecords::~CheckRecords() = default;

SQLite::Database &CheckRecords::reader()
{
    if (!reader_)
        reader_ = openStoreFileForReading(path_);
    return *reader_;
}

qint64 CheckRecords::recordCount()
{
    return reader().execAndGet("SELECT count(*) FROM Asset").getInt64();
}

std::vector<CheckRecords::Row> CheckRecords::rowsAfter(qint64 afterId, int limit)
{
    // Stepped through the C interface: a pass reads a million rows, and
    // SQLiteCpp's columns cost a reference count each.
    SQLite::Database &db = reader();
    sqlite3_stmt *prepared = nullptr;
    int result = sqlite3_prepare_v2(db.getHandle(),
                                    "SELECT a.id, a.savedPath, c.size, c.mtimeNs, c.hash, c.state, c.resentAs"
                                    " FROM Asset a LEFT JOIN AssetCheck c ON c.asset = a.id"
                                    " WHERE a.id > ?1 ORDER BY a.id LIMIT ?2",
                                    -1, &prepared, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> query(prepared, &sqlite3_finalize);
    if (result != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), result);
    sqlite3_bind_int64(prepared, 1, afterId);
    sqlite3_bind_int(prepared, 2, limit);
    const auto optionalColumn = [prepared](int column) {
        return sqlite3_column_type(prepared, column) == SQLITE_NULL
                   ? std::nullopt
                   : std::optional<qint64>(sqlite3_column_int64(prepared, column));
    };
    std::vector<Row> rows;
    rows.reserve(size_t(limit));
    QByteArray repaired;
    while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(prepared, 0);
        row.savedPath = QString::fromUtf8(sql::utf8(prepared, 1, repaired));
        row.size = optionalColumn(2);
        row.mtimeNs = optionalColumn(3);
        if (sqlite3_column_type(prepared, 4) == SQLITE_BLOB) {
            row.hash = ContentHash::fromBytes(QByteArrayView(
                static_cast<const char *>(sqlite3_column_blob(prepared, 4)), sqlite3_column_bytes(prepared, 4)));
        }
        if (const std::optional<qint64> state = optionalColumn(5))
            row.state = CheckState(int(*state));
        row.resent = optionalColumn(6).has_value();
        rows.push_back(std::move(row));
    }
    if (result != SQLITE_DONE)
        throw SQLite::Exception(db.getHandle(), result);
    return rows;
}

void CheckRecords::write(const std::vector<Finding> &findings)
{
    if (findings.empty())
        return;
    waitFor(writer_->run([findings](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement upsert(db, "INSERT INTO AssetCheck (asset, size, mtimeNs, hash, state, checkedAt)"
                                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                                     " ON CONFLICT (asset) DO UPDATE SET size = excluded.size,"
                                     " mtimeNs = excluded.mtimeNs, hash = excluded.hash, state = excluded.state,"
                                     " checkedAt = excluded.checkedAt"
                                     // Read before a phone sent it again: that copy stands for it now.
                                     " WHERE AssetCheck.resentAs IS NULL");
        // Another record of the same photo that is fine (an upload of it
        // again) keeps it listed: the phone will not send it again, and
        // nothing waits for it.
        SQLite::Statement covered(db, "UPDATE AssetCheck SET resentAs = ("
                                      "SELECT b.id FROM Asset a JOIN Asset b ON b.assetId = a.assetId AND b.id <> a.id"
                                      " WHERE a.id = ?1 AND b.id NOT IN (SELECT asset FROM AssetCheck WHERE state <> 0)"
                                      " ORDER BY b.id LIMIT 1)"
                                      " WHERE asset = ?1 AND resentAs IS NULL");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const Finding &finding : findings) {
            upsert.bind(1, int64_t(finding.id));
            bindOptional(upsert, 2, finding.size);
            bindOptional(upsert, 3, finding.mtimeNs);
            if (finding.hash) {
                const QByteArray bytes = finding.hash->bytes();
                upsert.bind(4, bytes.constData(), int(bytes.size()));
            } else {
                upsert.bind(4);
            }
            upsert.bind(5, int(finding.state));
            upsert.bind(6, int64_t(now));
            upsert.exec();
            upsert.reset();
            if (finding.state != CheckState::Intact) {
                covered.bind(1, int64_t(finding.id));
                covered.exec();
                covered.reset();
            }
        }
        // What is held back is what the lists leave out: a list whose scan
        // began before this must not be handed to a reader that comes after.
        const StoreCommits::Committing committing;
        transaction.commit();
        return true;
    }));
}

std::optional<qint64> CheckRecords::progress(const char *name)
{
    SQLite::Statement query(reader(), "SELECT value FROM CheckProgress WHERE name = ?1");
    query.bind(1, name);
    return query.executeStep() ? std::optional<qint64>(query.getColumn(0).getInt64()) : std::nullopt;
}

void CheckRecords::setProgress(const char *name, std::optional<qint64> value)
{
    waitFor(writer_->run([name = std::string(name), value](SQLite::Database &db) {
        SQLite::Statement statement(db, value ? "INSERT OR REPLACE INTO CheckProgress (name, value) VALUES (?1, ?2)"
                                              : "DELETE FROM CheckProgress WHERE name = ?1");
        statement.bind(1, name);
        if (value)
            statement.bind(2, int64_t(*value));
        statement.exec();
        return true;
    }));
}

CheckRecords::Summary CheckRecords::summary()
{
    SQLite::Database &db = reader();
    SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
    Summary summary;
    summary.records = db.execAndGet(std::string("SELECT count(*) FROM Asset WHERE ") + kNotHeldBack).getInt64();
    SQLite::Statement held(db, "SELECT state, count(*) FROM AssetCheck WHERE state <> 0 AND resentAs IS NULL"
                               " GROUP BY state");
    while (held.executeStep()) {
        if (held.getColumn(0).getInt() == int(CheckState::Missing))
            summary.missing = held.getColumn(1).getInt64();
        else
            summary.damaged += held.getColumn(1).getInt64();
    }
    summary.lastQuickMs = progress(kQuickDone);
    summary.lastFullMs = progress(kFullDone);
    summary.notJudged = progress(kNotJudged).value_or(0);
    snapshot.commit();
    return summary;
}

std::vector<CheckRecords::Affected> CheckRecords::affected(int limit)
{
    SQLite::Statement query(reader(), "SELECT a.id, a.savedPath, c.state, c.resentAs IS NOT NULL"
                                      " FROM AssetCheck c JOIN Asset a ON a.id = c.asset WHERE c.state <> 0"
                                      " ORDER BY c.resentAs IS NOT NULL, a.id LIMIT ?1");
    query.bind(1, limit);
    std::vector<Affected> affected;
    while (query.executeStep()) {
        affected.push_back({query.getColumn(0).getInt64(), sql::optionalText(query.getColumn(1)).value_or(QString()),
                            CheckState(query.getColumn(2).getInt()), query.getColumn(3).getInt() != 0});
    }
    return affected;
}

} // namespace ombrix::database
