#include "core/database/asset_collection.h"

#include "core/database/asset_check.h"
#include "core/database/seen_asset_ids.h"
#include "core/database/sql_values.h"
#include "core/database/store_schema.h"
#include "core/database/store_thread.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The id lists, streamed: each scan runs on the reading connection in one
// snapshot. It first learns which records repeat an earlier record's asset
// id (and, for one album, the last record of each repeated id): for all
// albums from the marks the store keeps as records are written, else from a
// pass of its own. Then it walks the records in id order and hands each
// listed pair to the sink as it reads it. Neither keeps the ids: what a scan
// holds grows with the number of repeats, not with the length of the list.

namespace ombrix::database {
namespace {

using PreparedRow = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

// Stepped through the C interface: SQLiteCpp's columns cost a reference
// count each, a million times over.
PreparedRow prepare(SQLite::Database &db, const std::string &sql)
{
    sqlite3_stmt *prepared = nullptr;
    const int result = sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &prepared, nullptr);
    PreparedRow row(prepared, &sqlite3_finalize);
    if (result != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), result);
    return row;
}

void bindText(SQLite::Database &db, sqlite3_stmt *row, int index, const std::optional<QString> &text)
{
    int result = SQLITE_OK;
    if (text) {
        const QByteArray utf8 = text->toUtf8();
        result = sqlite3_bind_text(row, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else {
        result = sqlite3_bind_null(row, index);
    }
    if (result != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), result);
}

void stepped(SQLite::Database &db, int step)
{
    if (step != SQLITE_DONE)
        throw SQLite::Exception(db.getHandle(), step);
}

sql::TextRead textReadFor(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA encoding").getString() == "UTF-8" ? sql::TextRead::AsStored : sql::TextRead::Converted;
}

// Which records of a list repeat an earlier record's asset id.
struct Repeats {
    // The records whose asset id an earlier record carries, ascending.
    std::vector<qint64> later;
    // For each asset id carried by more than one record: its first record
    // and its last one, ascending by the first.
    std::vector<std::pair<qint64, qint64>> firstAndLast;

    void sort()
    {
        std::sort(later.begin(), later.end());
        std::sort(firstAndLast.begin(), firstAndLast.end());
    }
};

// From rows of (assetId, id) ordered by assetId, then id: the records of one
// id stand together, so no table of the ids seen is needed. Absent when some
// asset id is stored as something other than valid UTF-8 text: such ids read
// as their repaired text, and equal repaired texts need not stand together.
std::optional<Repeats> repeatsFromOrderedRows(SQLite::Database &db, sqlite3_stmt *row, sql::TextRead read)
{
    Repeats repeats;
    std::string previous; // reuses its buffer from one id to the next
    bool inRun = false;
    qint64 first = 0, last = 0;
    const auto endRun = [&] {
        if (last != first)
            repeats.firstAndLast.emplace_back(first, last);
    };
    int step;
    while ((step = sqlite3_step(row)) == SQLITE_ROW) {
        const int type = sqlite3_column_type(row, 0);
        if (type == SQLITE_NULL)
            continue;
        if (type != SQLITE_TEXT)
            return std::nullopt;
        const QByteArrayView assetId = sql::textBytes(row, 0, read);
        if (assetId.isEmpty())
            continue;
        const qint64 recordId = sqlite3_column_int64(row, 1);
        if (inRun && assetId == QByteArrayView(previous.data(), qsizetype(previous.size()))) {
            repeats.later.push_back(recordId);
            last = recordId;
            continue;
        }
        if (!assetId.isValidUtf8())
            return std::nullopt;
        if (inRun)
            endRun();
        previous.assign(assetId.data(), size_t(assetId.size()));
        first = last = recordId;
        inRun = true;
    }
    stepped(db, step);
    if (inRun)
        endRun();
    repeats.sort();
    return repeats;
}

// The later records of each repeated id, for the list of all albums (which
// gives each id with its first record's path, so the last records are not
// needed): the same walk of the (assetId, id) index, but SQLite hands out
// only the rows that repeat the one before, not a million. Absent, as
// above, where some id is not valid UTF-8 text.
// `listed`: the SQL that tells a listed record from one held back.
std::optional<Repeats> laterRecordsOfRepeatedIds(SQLite::Database &db, sql::TextRead read, const char *listed)
{
    struct Walk {
        sql::TextRead read;
        std::string previous; // reuses its buffer from one id to the next
        bool inRun = false;
        bool unordered = false;
    } walk{read, {}};
    // Called for each row in the index's order (the plan below walks it).
    const auto repeatsPrevious = [](sqlite3_context *context, int, sqlite3_value **values) {
        auto &walk = *static_cast<Walk *>(sqlite3_user_data(context));
        int repeats = 0;
        // A record held back is in no run: a later one of its id is listed.
        const bool listed = sqlite3_value_int(values[1]) != 0;
        const int type = listed ? sqlite3_value_type(values[0]) : SQLITE_NULL;
        if (type == SQLITE_TEXT) {
            const auto *bytes = walk.read == sql::TextRead::AsStored
                                    ? static_cast<const char *>(sqlite3_value_blob(values[0]))
                                    : reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
            const QByteArrayView assetId(bytes, sqlite3_value_bytes(values[0]));
            const std::string_view id(assetId.data(), size_t(assetId.size()));
            const int order = walk.inRun ? id.compare(walk.previous) : 1;
            if (order == 0) {
                repeats = 1;
            } else if (!assetId.isEmpty()) {
                // Should the plan ever stop walking the index, the ids no
                // longer come in its order: the walk is not to be trusted.
                walk.unordered = walk.unordered || order < 0 || !sql::isValidUtf8(assetId);
                walk.previous.assign(assetId.data(), size_t(assetId.size()));
                walk.inRun = true;
            }
        } else if (type != SQLITE_NULL) {
            walk.unordered = true;
        }
        sqlite3_result_int(context, repeats);
    };
    constexpr const char *kName = "ombrix_repeats_previous";
    // Not deterministic: it must run once per row, in the walk's order.
    const int made = sqlite3_create_function_v2(db.getHandle(), kName, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &walk,
                                                repeatsPrevious, nullptr, nullptr, nullptr);
    if (made != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), made);
    struct Unmade {
        sqlite3 *db;
        const char *name;
        ~Unmade() { sqlite3_create_function_v2(db, name, 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
    } unmade{db.getHandle(), kName};

    const PreparedRow row = prepare(db, std::string("SELECT id FROM Asset WHERE ") + kName + "(assetId, " + listed +
                                            ") ORDER BY assetId, id");
    Repeats repeats;
    int step;
    while ((step = sqlite3_step(row.get())) == SQLITE_ROW)
        repeats.later.push_back(sqlite3_column_int64(row.get(), 0));
    stepped(db, step);
    if (walk.unordered)
        return std::nullopt;
    repeats.sort();
    return repeats;
}

// The later records of each repeated id, for the list of all albums, from the
// marks the store keeps as records are written (see store_schema.cpp): a read
// of a few thousand rows instead of a walk of the whole index. Absent where
// the marks cannot be trusted: they are in doubt or their triggers are gone,
// the file does not hold UTF-8, or some record's id is not valid UTF-8 text
// (the walks above then tell). `anyHeld`: whether some record is held back.
std::optional<Repeats> markedRepeats(SQLite::Database &db, sql::TextRead read, bool anyHeld)
{
    if (read != sql::TextRead::AsStored || !assetMarksTrusted(db))
        return std::nullopt;
    int step;
    const PreparedRow unusual = prepare(db, "SELECT a.assetId FROM AssetIdUnusual u JOIN Asset a ON a.id = u.asset");
    while ((step = sqlite3_step(unusual.get())) == SQLITE_ROW) {
        const int type = sqlite3_column_type(unusual.get(), 0);
        if (type == SQLITE_NULL)
            continue;
        if (type != SQLITE_TEXT)
            return std::nullopt;
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(unusual.get(), 0));
        if (!sql::isValidUtf8(QByteArrayView(bytes, sqlite3_column_bytes(unusual.get(), 0))))
            return std::nullopt;
    }
    stepped(db, step);

    Repeats repeats;
    const PreparedRow marked = prepare(db, "SELECT asset FROM AssetRepeat ORDER BY asset");
    while ((step = sqlite3_step(marked.get())) == SQLITE_ROW)
        repeats.later.push_back(sqlite3_column_int64(marked.get(), 0));
    stepped(db, step);
    if (!anyHeld)
        return repeats;

    // The marks count every record; the list counts only those not held
    // back, which stand in no run. So where each record of an id before its
    // first listed one is held back, that listed one comes first after all:
    // the first listed record of each id with a held-back record repeats
    // nothing (its later listed ones stay marked).
    const PreparedRow promoted = prepare(db, std::string("SELECT DISTINCT (SELECT min(b.id) FROM Asset b WHERE"
                                                         " b.assetId = h.assetId AND b.") +
                                                 kNotHeldBack +
                                                 ") FROM Asset h WHERE h.id IN (SELECT asset FROM AssetCheck"
                                                 " WHERE state <> 0) AND h.assetId > ''");
    std::vector<qint64> firsts;
    while ((step = sqlite3_step(promoted.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(promoted.get(), 0) != SQLITE_NULL)
            firsts.push_back(sqlite3_column_int64(promoted.get(), 0));
    }
    stepped(db, step);
    std::sort(firsts.begin(), firsts.end());
    std::erase_if(repeats.later,
                  [&](qint64 record) { return std::binary_search(firsts.begin(), firsts.end(), record); });
    return repeats;
}

// The same from rows of (id, assetId) in id order, with a table of the ids
// seen (16 bytes an id, a cache miss a record): for stores in which some id
// is not valid UTF-8 text.
Repeats repeatsFromSeenIds(SQLite::Database &db, sqlite3_stmt *row, qsizetype expected, sql::TextRead read)
{
    SQLite::Statement readBack(db, "SELECT assetId FROM Asset WHERE id = ?1");
    QByteArray repairedBack;
    SeenAssetIds seen(expected, [&](qint64 recordId) {
        readBack.reset();
        readBack.bind(1, int64_t(recordId));
        return readBack.executeStep() ? sql::utf8(readBack.getColumn(0), repairedBack).toByteArray() : QByteArray();
    });
    Repeats repeats;
    std::unordered_map<qint64, qint64> lastOf;
    QByteArray repaired;
    int step;
    while ((step = sqlite3_step(row)) == SQLITE_ROW) {
        const QByteArrayView assetId = sql::utf8(row, 1, repaired, read);
        if (assetId.isEmpty())
            continue;
        const qint64 recordId = sqlite3_column_int64(row, 0);
        const qint64 first = seen.firstCarrier(assetId, recordId);
        if (first != recordId) {
            repeats.later.push_back(recordId);
            lastOf[first] = recordId;
        }
    }
    stepped(db, step);
    repeats.firstAndLast.assign(lastOf.begin(), lastOf.end());
    repeats.sort();
    return repeats;
}

enum class PathOf { FirstRecord, LastRecord };

// Walks rows of (id, assetId, savedPath) in id order and hands the sink each
// record's pair, except the later records of a repeated id; returns the
// number of rows read. The path is the record's own, or with LastRecord, for
// the first record of a repeated id, the path of its last record.
qint64 handOver(SQLite::Database &db, sqlite3_stmt *row, const Repeats &repeats, PathOf pathOf, AssetIdPathSink &sink,
                sql::TextRead textRead)
{
    SQLite::Statement pathOfRecord(db, "SELECT savedPath FROM Asset WHERE id = ?1");
    auto nextLater = repeats.later.begin();
    auto nextRun = repeats.firstAndLast.begin();
    qint64 read = 0;
    QByteArray repairedId, repairedPath;
    int step;
    while ((step = sqlite3_step(row)) == SQLITE_ROW) {
        ++read;
        const QByteArrayView assetId = sql::utf8(row, 1, repairedId, textRead);
        if (assetId.isEmpty())
            continue;
        const qint64 recordId = sqlite3_column_int64(row, 0);
        while (nextLater != repeats.later.end() && *nextLater < recordId)
            ++nextLater;
        if (nextLater != repeats.later.end() && *nextLater == recordId)
            continue;
        QByteArrayView path = sql::utf8(row, 2, repairedPath, textRead);
        if (pathOf == PathOf::LastRecord) {
            while (nextRun != repeats.firstAndLast.end() && nextRun->first < recordId)
                ++nextRun;
            if (nextRun != repeats.firstAndLast.end() && nextRun->first == recordId) {
                pathOfRecord.reset();
                pathOfRecord.bind(1, int64_t(nextRun->second));
                path =
                    pathOfRecord.executeStep() ? sql::utf8(pathOfRecord.getColumn(0), repairedPath) : QByteArrayView();
            }
        }
        sink.add(assetId, path);
    }
    stepped(db, step);
    return read;
}

// Every present, non-empty asset id at the place of its first record, with
// that record's path.
qint64 scanFirstPathOfEachAssetId(SQLite::Database &db, AssetIdPathSink &sink)
{
    const bool anyHeld = db.execAndGet(kAnyHeldBack).getInt() != 0;
    const std::string notHeld = anyHeld ? std::string(" FROM Asset WHERE ") + kNotHeldBack : std::string(" FROM Asset");
    const sql::TextRead read = textReadFor(db);
    std::optional<Repeats> repeats = markedRepeats(db, read, anyHeld);
    if (!repeats)
        repeats = laterRecordsOfRepeatedIds(db, read, anyHeld ? kNotHeldBack : "1");
    if (!repeats) {
        // Ids are only ever added, so the highest one is the number of
        // records: enough to size the table once. Capped, since it is read
        // from a file that anything may have written.
        constexpr qint64 kMostReserved = qint64(1) << 21;
        const qint64 records = std::clamp(qint64(db.execAndGet("SELECT ifnull(max(id), 0) FROM Asset").getInt64()),
                                          qint64(0), kMostReserved);
        const PreparedRow inIdOrder = prepare(db, "SELECT id, assetId" + notHeld + " ORDER BY id");
        repeats = repeatsFromSeenIds(db, inIdOrder.get(), records, read);
    }
    const PreparedRow row = prepare(db, "SELECT id, assetId, savedPath" + notHeld + " ORDER BY id");
    return handOver(db, row.get(), *repeats, PathOf::FirstRecord, sink, read);
}

// "> ''" fails NULL and the empty text alike. The unary + keeps the planner on
// the album index: the album bounds the rows, the id condition only filters.
constexpr const char *kListedOfAlbumAll = " FROM Asset WHERE albumName IS ?1 AND +assetId > ''";

// The listed records of an album: each asset id at the place of its first
// record, with the path of its last one.
qint64 scanListedPathsOfAlbum(SQLite::Database &db, const std::optional<QString> &albumName, AssetIdPathSink &sink)
{
    // Records held back from the phone are left out.
    const std::string kListedOfAlbum =
        kListedOfAlbumAll +
        (db.execAndGet(kAnyHeldBack).getInt() != 0 ? std::string(" AND ") + kNotHeldBack : std::string());
    // The album's rows sorted by id, in SQLite's sorter (which spills to a
    // temporary file beyond its cache, so memory stays bounded).
    const PreparedRow ordered =
        prepare(db, std::string("SELECT assetId, id") + kListedOfAlbum + " ORDER BY assetId, id");
    bindText(db, ordered.get(), 1, albumName);
    const sql::TextRead read = textReadFor(db);
    std::optional<Repeats> repeats = repeatsFromOrderedRows(db, ordered.get(), read);
    if (!repeats) {
        const PreparedRow inIdOrder = prepare(db, std::string("SELECT id, assetId") + kListedOfAlbum + " ORDER BY id");
        bindText(db, inIdOrder.get(), 1, albumName);
        repeats = repeatsFromSeenIds(db, inIdOrder.get(), 0, read);
    }
    const PreparedRow row = prepare(db, std::string("SELECT id, assetId, savedPath") + kListedOfAlbum + " ORDER BY id");
    bindText(db, row.get(), 1, albumName);
    return handOver(db, row.get(), *repeats, PathOf::LastRecord, sink, read);
}

using Scan = std::function<qint64(SQLite::Database &, AssetIdPathSink &)>;

// Runs `scan` as a job of the reading connection, in one snapshot. `counted`
// hears the number of records read before the sink hears the end; whatever
// stops the scan, before or during its job, the sink hears of it.
QFuture<std::shared_ptr<qint64>> runScan(StoreThread &reader, std::shared_ptr<AssetIdPathSink> sink,
                                         std::function<void(qint64)> counted, Scan scan)
{
    auto job = reader.run([sink, counted = std::move(counted), scan = std::move(scan)](SQLite::Database &db) {
        sink->begin();
        // The snapshot is taken at the first read.
        SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
        const qint64 read = scan(db, *sink);
        if (counted)
            counted(read);
        sink->finish();
        snapshot.commit();
        return read;
    });
    // The continuation runs on the reading thread as the job ends.
    return job.then(QtFuture::Launch::Sync, [sink](QFuture<std::shared_ptr<qint64>> done) {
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

Scan allAlbums()
{
    return &scanFirstPathOfEachAssetId;
}

Scan oneAlbum(std::optional<QString> albumName)
{
    return [albumName = std::move(albumName)](SQLite::Database &db, AssetIdPathSink &sink) {
        return scanListedPathsOfAlbum(db, albumName, sink);
    };
}

} // namespace

QCoro::Task<qint64> AssetCollection::streamFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink) const
{
    return takeResult(runScan(*reader_, std::move(sink), {}, allAlbums()));
}

void AssetCollection::startStreamingFirstPathOfEachAssetId(std::shared_ptr<AssetIdPathSink> sink,
                                                           std::function<void(qint64)> recordsRead) const
{
    runScan(*reader_, std::move(sink), std::move(recordsRead), allAlbums());
}

QCoro::Task<qint64> AssetCollection::streamListedPathsByAlbumName(std::optional<QString> albumName,
                                                                  std::shared_ptr<AssetIdPathSink> sink) const
{
    return takeResult(runScan(*reader_, std::move(sink), {}, oneAlbum(std::move(albumName))));
}

void AssetCollection::startStreamingListedPathsByAlbumName(std::optional<QString> albumName,
                                                           std::shared_ptr<AssetIdPathSink> sink,
                                                           std::function<void(qint64)> recordsRead) const
{
    runScan(*reader_, std::move(sink), std::move(recordsRead), oneAlbum(std::move(albumName)));
}

} // namespace ombrix::database
