#include "core/database/store_schema.h"

#include "core/database/collection_id.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

namespace ombrix::database {
namespace {

// Version 1. Later versions append their own steps and never edit this one.
// The indexes let every query of the store walk only the rows it returns:
// (albumName, id) for an album's records in id order, (assetId, id) for the
// first record of an asset id, deviceUuid for counting a phone's records.
constexpr const char *kCreateVersion1 = R"sql(
CREATE TABLE Device (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    deviceName TEXT,
    deviceUuid TEXT,
    platform TEXT
);
CREATE TABLE Asset (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    savedPath TEXT,
    thumbNailSavedPath TEXT,
    assetId TEXT,
    title TEXT,
    albumName TEXT,
    mimeType TEXT,
    createdTime INTEGER,
    modifiedTime INTEGER
);
CREATE INDEX Asset_albumName_id ON Asset (albumName, id);
CREATE INDEX Asset_assetId_id ON Asset (assetId, id);
CREATE INDEX Device_deviceUuid ON Device (deviceUuid);
CREATE TABLE StoreSchema (
    collection TEXT NOT NULL,
    collectionId INTEGER NOT NULL,
    property TEXT NOT NULL,
    number INTEGER,
    type TEXT NOT NULL,
    PRIMARY KEY (collection, property)
) WITHOUT ROWID;
)sql";

// Version 2: where each paired phone was last heard from (see
// PhoneAddressCollection), beside its Device records, which stay as inserted.
constexpr const char *kCreateVersion2 = R"sql(
CREATE TABLE PhoneAddress (
    deviceUuid TEXT NOT NULL,
    address TEXT NOT NULL,
    lastHeard INTEGER NOT NULL,
    PRIMARY KEY (deviceUuid, address)
) WITHOUT ROWID;
CREATE INDEX PhoneAddress_lastHeard ON PhoneAddress (lastHeard);
)sql";

// Version 3: what arrived, kept. One row per Asset that has been looked at
// since it was stored: the file's size and modification time (nanoseconds)
// as written or last adopted, its XXH3-128 (16 bytes, absent until a pass
// has read a record of an earlier version), what the last check found
// (0 intact, 1 missing, 2 damaged), when, and the record that stands for it
// now: the copy a phone sent again, or another record of the same photo. The Asset rows, which the phone's answers come
// from, stay as they were; a record without a row here is judged on its first check. The partial index is the short
// list of records held back from the phone.
constexpr const char *kCreateVersion3 = R"sql(
CREATE TABLE AssetCheck (
    asset INTEGER PRIMARY KEY,
    size INTEGER,
    mtimeNs INTEGER,
    hash BLOB,
    state INTEGER NOT NULL DEFAULT 0,
    checkedAt INTEGER,
    resentAs INTEGER
);
CREATE INDEX AssetCheck_held ON AssetCheck (asset) WHERE state <> 0;
CREATE TABLE CheckProgress (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// Version 4: marks kept beside the Asset rows, so that the whole-library list
// needs no walk of its own to find the records that repeat an asset id.
// AssetRepeat holds every record whose asset id (a non-empty text) an earlier
// record carries; AssetIdUnusual every record whose asset id is not plain
// printable ASCII text (a blob, a NUL, control or non-ASCII bytes), which a
// scan checks for bytes that are not UTF-8 before it trusts the marks.
// Triggers keep both exact on every write to Asset, whoever writes it (the
// sqlite3 shell too). A REPLACE deletes the row it replaces without a delete
// trigger, so it marks the marks as doubtful instead (AssetMarkDoubt), and
// the next open builds them again. The Asset rows stay as they were.
constexpr const char *kCreateVersion4Tables = R"sql(
CREATE TABLE IF NOT EXISTS AssetRepeat (asset INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS AssetIdUnusual (asset INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS AssetMarkDoubt (reason TEXT PRIMARY KEY) WITHOUT ROWID;
)sql";

// A listed asset id is a non-empty text.
std::string listed(const std::string &x)
{
    return "(typeof(" + x + ") = 'text' AND " + x + " <> '')";
}

// An unusual one is anything but printable ASCII text. GLOB stops at a NUL,
// which length() finds instead: it counts the characters before the first.
std::string unusual(const std::string &x)
{
    return "(typeof(" + x + ") = 'blob' OR (typeof(" + x + ") = 'text' AND (" + x + " GLOB '*[^ -~]*' OR length(" + x +
           ") <> length(CAST(" + x + " AS BLOB)))))";
}

// What a new row `NEW` changes: it repeats an earlier record of its id, every
// later record of its id repeats it, and its id may be unusual.
std::string markNew()
{
    return "INSERT OR IGNORE INTO AssetRepeat (asset) SELECT NEW.id WHERE " + listed("NEW.assetId") +
           " AND EXISTS (SELECT 1 FROM Asset WHERE assetId = NEW.assetId AND id < NEW.id);"
           " INSERT OR IGNORE INTO AssetRepeat (asset) SELECT id FROM Asset"
           " WHERE assetId = NEW.assetId AND id > NEW.id AND " +
           listed("NEW.assetId") + "; INSERT OR IGNORE INTO AssetIdUnusual (asset) SELECT NEW.id WHERE " +
           unusual("NEW.assetId") + ";";
}

// What a row `OLD` leaving changes: its marks go, and the first record left
// of its id repeats nothing.
constexpr const char *kUnmarkOld = "DELETE FROM AssetRepeat WHERE asset = OLD.id;"
                                   " DELETE FROM AssetIdUnusual WHERE asset = OLD.id;"
                                   " DELETE FROM AssetRepeat WHERE asset ="
                                   " (SELECT min(id) FROM Asset WHERE assetId = OLD.assetId);";

// A REPLACE deletes the row it replaces without firing a delete trigger.
constexpr const char *kDoubt = "INSERT OR IGNORE INTO AssetMarkDoubt (reason) VALUES ('replaced');";

const char *const kAssetMarkTriggerNames[] = {"AssetMarks_replacing", "AssetMarks_inserted", "AssetMarks_deleted",
                                              "AssetMarks_renumbering", "AssetMarks_updated"};

std::vector<std::string> assetMarkTriggers()
{
    return {
        std::string("CREATE TRIGGER AssetMarks_replacing BEFORE INSERT ON Asset"
                    " WHEN EXISTS (SELECT 1 FROM Asset WHERE id = NEW.id) BEGIN ") +
            kDoubt + " END",
        "CREATE TRIGGER AssetMarks_inserted AFTER INSERT ON Asset BEGIN " + markNew() + " END",
        std::string("CREATE TRIGGER AssetMarks_deleted AFTER DELETE ON Asset BEGIN ") + kUnmarkOld + " END",
        std::string("CREATE TRIGGER AssetMarks_renumbering BEFORE UPDATE OF id ON Asset"
                    " WHEN NEW.id IS NOT OLD.id AND EXISTS (SELECT 1 FROM Asset WHERE id = NEW.id) BEGIN ") +
            kDoubt + " END",
        std::string(
            "CREATE TRIGGER AssetMarks_updated AFTER UPDATE OF id, assetId ON Asset BEGIN"
            " DELETE FROM AssetRepeat WHERE asset = NEW.id; DELETE FROM AssetIdUnusual WHERE asset = NEW.id; ") +
            kUnmarkOld + " " + markNew() + " END",
    };
}

// Builds the marks from the rows, in the transaction that opens the store:
// once when a store of an earlier version gains them, and again whenever
// they are in doubt or a trigger has gone (another program may drop it).
void buildAssetMarks(SQLite::Database &db)
{
    db.exec(kCreateVersion4Tables);
    for (const char *name : kAssetMarkTriggerNames)
        db.exec(std::string("DROP TRIGGER IF EXISTS ") + name);
    db.exec("DELETE FROM AssetRepeat; DELETE FROM AssetIdUnusual; DELETE FROM AssetMarkDoubt");
    // The (assetId, id) index hands each record the first of its id.
    db.exec("INSERT INTO AssetRepeat (asset) SELECT a.id FROM Asset a WHERE " + listed("a.assetId") +
            " AND a.id > (SELECT min(b.id) FROM Asset b WHERE b.assetId = a.assetId)");
    db.exec("INSERT INTO AssetIdUnusual (asset) SELECT id FROM Asset WHERE " + unusual("assetId"));
    for (const std::string &trigger : assetMarkTriggers())
        db.exec(trigger);
}

void recordDeclarations(SQLite::Database &db)
{
    SQLite::Statement insert(db,
        "INSERT OR REPLACE INTO StoreSchema (collection, collectionId, property, number, type)"
        " VALUES (?1, ?2, ?3, ?4, ?5)");
    const auto row = [&](const char *collection, const char *property, const char *type, int number) {
        insert.bind(1, collection);
        insert.bind(2, int64_t(collectionId(QByteArrayView(collection))));
        insert.bind(3, property);
        if (number < 0)
            insert.bind(4);
        else
            insert.bind(4, number);
        insert.bind(5, type);
        insert.exec();
        insert.reset();
    };
    for (const auto &collection : collectionDeclarations()) {
        row(collection.name, "id", "id", -1);
        for (const auto &property : collection.properties)
            row(collection.name, property.name, property.type, propertyNumber(collection, property.name));
    }
}

int userVersion(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA user_version").getInt();
}

} // namespace

const std::vector<CollectionDeclaration> &collectionDeclarations()
{
    static const std::vector<CollectionDeclaration> declarations{
        {"Device", {{"deviceName", "text"}, {"deviceUuid", "text"}, {"platform", "text"}}},
        {"Asset",
         {{"savedPath", "text"},
          {"thumbNailSavedPath", "text"},
          {"assetId", "text"},
          {"title", "text"},
          {"albumName", "text"},
          {"mimeType", "text"},
          {"createdTime", "int64"},
          {"modifiedTime", "int64"}}},
    };
    return declarations;
}

int propertyNumber(const CollectionDeclaration &collection, const char *property)
{
    return int(std::count_if(collection.properties.begin(), collection.properties.end(),
                             [&](const PropertyDeclaration &p) { return std::strcmp(p.name, property) < 0; }));
}

bool assetMarksTrusted(SQLite::Database &db)
{
    // Asked first, since the doubt table cannot be read where it is gone.
    std::string triggers;
    for (const char *name : kAssetMarkTriggerNames)
        triggers += std::string(triggers.empty() ? "'" : ", '") + name + "'";
    const int parts = db.execAndGet("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name IN"
                                    " ('AssetRepeat', 'AssetIdUnusual', 'AssetMarkDoubt')) OR (type = 'trigger'"
                                    " AND tbl_name = 'Asset' AND name IN (" +
                                    triggers + "))")
                          .getInt();
    constexpr int kTables = 3;
    return parts == kTables + int(std::size(kAssetMarkTriggerNames)) &&
           db.execAndGet("SELECT NOT EXISTS (SELECT 1 FROM AssetMarkDoubt)").getInt() != 0;
}

std::unique_ptr<SQLite::Database> openStoreFile(const QString &path)
{
    auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // WAL lets a reader of the file (a backup tool, the sqlite3 shell) run
    // beside us; FULL syncs each commit, so a record reported as stored
    // survives a power cut as well as a crash.
    const std::string mode = db->execAndGet("PRAGMA journal_mode = WAL").getString();
    if (mode != "wal")
        throw std::runtime_error("the store file cannot use WAL (journal mode " + mode + ")");
    db->exec("PRAGMA synchronous = FULL");
    // 16 MiB of page cache (the default is 2 MiB): enough to keep the inner
    // pages of the table and its indexes of a million assets, so a lookup
    // reads little more than the rows it returns.
    db->exec("PRAGMA cache_size = -16384");

    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    const int version = userVersion(*db);
    if (version > kSchemaVersion) {
        throw std::runtime_error("the store file has schema version " + std::to_string(version)
                                 + ", newer than this program's " + std::to_string(kSchemaVersion));
    }
    if (version < 1) {
        db->exec(kCreateVersion1);
        recordDeclarations(*db);
    }
    if (version < 2)
        db->exec(kCreateVersion2);
    if (version < 3)
        db->exec(kCreateVersion3);
    if (version < 4 || !assetMarksTrusted(*db))
        buildAssetMarks(*db);
    if (version < kSchemaVersion)
        db->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
    return db;
}

std::unique_ptr<SQLite::Database> openStoreFileForReading(const QString &path)
{
    // WAL gives each read a snapshot of its own: a scan sees the records
    // committed when it began, while the writing connection goes on.
    // Used by one thread at a time: SQLite's own mutex would only cost a lock
    // per column read.
    auto db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    // A scan reads each page once: a large cache would only grow the process.
    db->exec("PRAGMA cache_size = -2048");
    return db;
}

} // namespace ombrix::database
