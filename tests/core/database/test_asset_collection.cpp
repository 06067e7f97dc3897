#include "core/database/seen_asset_ids.h"
#include "core/database/commit_fault.h"
#include "core/database/my_database.h"
#include "core/database/store_schema.h"
#include "core/database/store_thread.h"
#include "store_fixture.h"

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <QTimer>

#include <future>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace ombrix;
using namespace ombrix::database;
using ombrix::test::asset;
using ombrix::test::await;
using ombrix::test::text;

using Ids = QList<qint64>;
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

Ids idsOf(const std::vector<Asset> &assets)
{
    Ids ids;
    for (const auto &a : assets)
        ids << a.id;
    return ids;
}

Asset complete()
{
    Asset a = asset(text("Camera"), text("x-1"), text("/backup/IMG_1.JPG"));
    a.thumbNailSavedPath = text("/thumbs/IMG_1.JPG");
    a.title = text("IMG_1.JPG");
    a.mimeType = text("image/jpeg");
    a.createdTime = 1700000000000;
    a.modifiedTime = -5;
    return a;
}

// Keeps what a streamed scan hands over, and how often it was told the end.
struct CollectingSink : AssetIdPathCollector {
    int finished = 0;
    void finish() override { ++finished; }
};

// The list of all albums worked out by hand from the rows: each id once (as
// QString reads its bytes), at its first record, with that record's path.
std::pair<QStringList, QStringList> firstPathsByHand(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement row(db, "SELECT assetId, savedPath FROM Asset ORDER BY id");
    QStringList ids, paths;
    while (row.executeStep()) {
        const QString id = QString::fromStdString(row.getColumn(0).getString());
        if (id.isEmpty() || ids.contains(id))
            continue;
        ids << id;
        paths << QString::fromStdString(row.getColumn(1).getString());
    }
    return {ids, paths};
}

// An album's list worked out by hand from its rows: the records whose
// assetId is a non-empty text, each id (as QString reads its bytes) at the
// place of its first record, with the path of its last one.
std::pair<QStringList, QStringList> listedPathsByHand(const QString &file, const std::optional<QString> &album)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement row(db,
                          "SELECT assetId, savedPath, typeof(assetId) FROM Asset WHERE albumName IS ?1 ORDER BY id");
    if (album)
        row.bind(1, album->toStdString());
    QStringList ids, paths;
    while (row.executeStep()) {
        const QString id = QString::fromStdString(row.getColumn(0).getString());
        if (row.getColumn(2).getString() != "text" || id.isEmpty())
            continue;
        const QString path = QString::fromStdString(row.getColumn(1).getString());
        if (const qsizetype at = ids.indexOf(id); at >= 0) {
            paths[at] = path;
        } else {
            ids << id;
            paths << path;
        }
    }
    return {ids, paths};
}

// The streamed scan of one album against its list worked out by hand.
void compareAlbumScan(test::StoreFixture &db, const std::optional<QString> &album)
{
    auto sink = std::make_shared<CollectingSink>();
    const qint64 read = await(db.store().assets().streamListedPathsByAlbumName(album, sink));
    const AssetIdPathMap streamed = sink->take();
    const auto [ids, paths] = listedPathsByHand(db.filePath(), album);
    QCOMPARE(streamed.assetIds.toStringList(), ids);
    QCOMPARE(streamed.savedPaths.toStringList(), paths);
    QVERIFY(read >= ids.size());
    QCOMPARE(sink->finished, 1);
}

// The streamed scan of all albums against the list worked out by hand.
void compareStreamedScan(test::StoreFixture &db)
{
    auto sink = std::make_shared<CollectingSink>();
    const qint64 read = await(db.store().assets().streamFirstPathOfEachAssetId(sink));
    QCOMPARE(read, qint64(await(db.store().assets().assetIds()).size()));
    const AssetIdPathMap streamed = sink->take();
    const auto [ids, paths] = firstPathsByHand(db.filePath());
    QCOMPARE(streamed.assetIds.toStringList(), ids);
    QCOMPARE(streamed.savedPaths.toStringList(), paths);
    QCOMPARE(sink->finished, 1);
}

// The all-albums list and the number of records it read.
struct AllList {
    QStringList ids, paths;
    qint64 read = 0;
    bool operator==(const AllList &) const = default;
};

AllList listAll(Store &store)
{
    auto sink = std::make_shared<CollectingSink>();
    AllList list;
    list.read = await(store.assets().streamFirstPathOfEachAssetId(sink));
    const AssetIdPathMap paths = sink->take();
    list.ids = paths.assetIds.toStringList();
    list.paths = paths.savedPaths.toStringList();
    return list;
}

// The same list with the repeat marks put in doubt, so that the scan walks
// the (assetId, id) index instead.
AllList listByTheWalk(Store &store, const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO AssetMarkDoubt (reason) VALUES ('walk')");
    AllList list = listAll(store);
    db.exec("DELETE FROM AssetMarkDoubt WHERE reason = 'walk'");
    return list;
}

// The list worked out by hand from the rows: records held back are left
// out, then each non-empty id once, at its first record, with its path.
AllList listedByHand(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement row(db, "SELECT assetId, savedPath FROM Asset"
                              " WHERE id NOT IN (SELECT asset FROM AssetCheck WHERE state <> 0) ORDER BY id");
    AllList list;
    while (row.executeStep()) {
        ++list.read;
        const QString id = QString::fromStdString(row.getColumn(0).getString());
        if (id.isEmpty() || list.ids.contains(id))
            continue;
        list.ids << id;
        list.paths << QString::fromStdString(row.getColumn(1).getString());
    }
    return list;
}

// The records whose non-empty text id an earlier record carries, by hand, and
// as the store marked them.
std::pair<Ids, Ids> repeatsByHandAndMarked(const QString &file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement row(db, "SELECT id, CAST(assetId AS BLOB), typeof(assetId) FROM Asset ORDER BY id");
    std::set<std::string> seen;
    Ids byHand, marked;
    while (row.executeStep()) {
        const std::string id = row.getColumn(1).getString();
        if (row.getColumn(2).getString() == "text" && !id.empty() && !seen.insert(id).second)
            byHand << row.getColumn(0).getInt64();
    }
    SQLite::Statement mark(db, "SELECT asset FROM AssetRepeat ORDER BY asset");
    while (mark.executeStep())
        marked << mark.getColumn(0).getInt64();
    return {byHand, marked};
}

} // namespace

class TestAssetCollection : public QObject {
    Q_OBJECT

    // Ids 1..9, in this order.
    const std::vector<Asset> fixture{
        asset(text("A"), text("x1"), text("/p/1")),      asset(text("a"), text("x2"), text("/p/2")),
        asset(std::nullopt, text("x3"), text("/p/3")),   asset(text("A"), std::nullopt, text("/p/4")),
        asset(text("A"), text(""), text("/p/5")),        asset(text("A"), text("x1"), text("/p/6")),
        asset(std::nullopt, std::nullopt, std::nullopt), asset(text(""), text("X1"), std::nullopt),
        asset(text("A "), text("x1"), text("/p/9")),
    };

private slots:
    void roundTripsEveryField_data()
    {
        QTest::addColumn<Asset>("stored");
        QTest::addColumn<Asset>("readBack");
        QTest::newRow("complete") << complete() << complete();
        QTest::newRow("all absent") << Asset{} << Asset{};
        Asset empty = asset(text(""), text(""), text(""));
        empty.title = empty.mimeType = empty.thumbNailSavedPath = text("");
        QTest::newRow("empty texts stay present") << empty << empty;
        Asset minTimes = complete();
        minTimes.createdTime = minTimes.modifiedTime = std::numeric_limits<qint64>::min();
        Asset noTimes = complete();
        noTimes.createdTime = noTimes.modifiedTime = std::nullopt;
        QTest::newRow("minimum time reads absent") << minTimes << noTimes;
        Asset unicode = asset(text("相册 ✓"), text("é/\"'; DROP TABLE Asset;--"), text("/home/ü/📷.heic"));
        QTest::newRow("text as is") << unicode << unicode;
    }
    void roundTripsEveryField()
    {
        QFETCH(Asset, stored);
        QFETCH(Asset, readBack);
        test::StoreFixture db;
        readBack.id = db.insert(stored);
        const auto found = await(db.store().assets().byAlbumName(stored.albumName));
        QCOMPARE(found.size(), size_t(1));
        QVERIFY(found.front() == readBack);
    }

    void storedMinimumTimeReadsAbsent()
    {
        test::StoreFixture db;
        const qint64 id = db.insert(complete());
        {
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
            file.exec("UPDATE Asset SET createdTime = -9223372036854775808");
        }
        const auto found = await(db.store().assets().firstByAssetId(QStringLiteral("x-1")));
        QVERIFY(found);
        QCOMPARE(found->id, id);
        QVERIFY(!found->createdTime);
        QCOMPARE(found->modifiedTime, -5);
    }

    // Another program may have written bytes that are not UTF-8: every read
    // repairs them the same way, and two records carrying the same bad id
    // still count as one id.
    void invalidUtf8InTheFileReadsAsReplacementCharacters()
    {
        test::StoreFixture db;
        db.insertAll({asset(text("A"), text("x"), text("p")), asset(text("A"), text("x"), text("q"))});
        {
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
            file.exec("UPDATE Asset SET savedPath = CAST(X'2FFF2F' AS TEXT) WHERE id = 1");
            file.exec("UPDATE Asset SET assetId = CAST(X'78FE' AS TEXT)");
        }
        const QString badId = QStringLiteral("x\uFFFD");
        const QString badPath = QStringLiteral("/\uFFFD/");
        // Lookups compare the stored bytes, which the repaired text is not.
        QCOMPARE(await(db.store().assets().firstByAssetId(badId)), std::nullopt);
        QCOMPARE(await(db.store().assets().byAlbumName(text("A")))[0].savedPath, badPath);

        auto all = std::make_shared<AssetIdPathCollector>();
        await(db.store().assets().streamFirstPathOfEachAssetId(all));
        const AssetIdPathMap allPaths = all->take();
        QCOMPARE(allPaths.assetIds.toStringList(), QStringList{badId});
        QCOMPARE(allPaths.savedPaths.toStringList(), QStringList{badPath});
        auto album = std::make_shared<AssetIdPathCollector>();
        await(db.store().assets().streamListedPathsByAlbumName(text("A"), album));
        const AssetIdPathMap albumPaths = album->take();
        QCOMPARE(albumPaths.assetIds.toStringList(), QStringList{badId});
        QCOMPARE(albumPaths.savedPaths.toStringList(), QStringList{QStringLiteral("q")});

        // Different bad bytes that repair to the same text are one id too.
        db.insert(asset(text("A"), text("y"), text("r")));
        {
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
            file.exec("UPDATE Asset SET assetId = CAST(X'78FF' AS TEXT) WHERE id = 3");
        }
        compareStreamedScan(db);
        compareAlbumScan(db, text("A"));
    }

    // Each asset id once, at its first record, with that record's path,
    // streamed from the reading connection.
    void streamedScanHandsOverWhatTheBuiltScanReturns()
    {
        test::StoreFixture db;
        compareStreamedScan(db);
        db.insertAll(fixture);
        compareStreamedScan(db);
        // Records stored while the reading connection is open are seen by
        // the next scan.
        db.insert(asset(text("B"), text("x9"), text("/p/10")));
        auto sink = std::make_shared<CollectingSink>();
        await(db.store().assets().streamFirstPathOfEachAssetId(sink));
        QCOMPARE(sink->take().assetIds.toStringList().last(), QStringLiteral("x9"));

        // Ids that another program stored as numbers read as their text,
        // and repeat like any other.
        {
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
            file.exec("UPDATE Asset SET assetId = 7 WHERE id IN (2, 6)");
        }
        compareStreamedScan(db);
    }

    // The scans read texts as stored where the file holds UTF-8; a file made
    // for UTF-16 by another program gives the same lists.
    void scansReadAStoreMadeForUtf16()
    {
        test::StoreFixture db;
        QVERIFY(QDir().mkpath(QFileInfo(db.filePath()).path()));
        {
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            file.exec("PRAGMA encoding = 'UTF-16le'");
            file.exec("CREATE TABLE Made (x); DROP TABLE Made");
        }
        db.insertAll(fixture);
        db.insertAll({asset(text("A"), text("相册-1"), text("/p/相册/1")), asset(text("A"), text("x2"), text("/p/ü"))});
        compareStreamedScan(db);
        compareAlbumScan(db, text("A"));
        SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(QString::fromStdString(file.execAndGet("PRAGMA encoding").getString()), QStringLiteral("UTF-16le"));
    }

    // An album's list: each id at the place of its first record with the path
    // of its last, whatever the number of repeats and whatever comes between
    // them; the absent name, the empty name and names differing in case or
    // space are albums of their own. The same with ids that are not valid
    // UTF-8 or are stored as numbers, where the scan finds repeats by a
    // table of the ids seen instead of the index's order.
    void streamedAlbumScanKeepsFirstPlaceAndLastPath()
    {
        test::StoreFixture db;
        compareAlbumScan(db, text("A"));
        db.insertAll(fixture);
        db.insertAll({asset(text("R"), text("a"), text("/r/1")), asset(text("R"), text("b"), text("/r/2")),
                      asset(text("R"), text("a"), text("/r/3")), asset(text("R"), text("c"), std::nullopt),
                      asset(text("A"), text("a"), text("/r/5")), asset(text("R"), text("b"), text("/r/6")),
                      asset(text("R"), text("a"), std::nullopt), asset(text("R"), text("c"), text("/r/8"))});
        auto sink = std::make_shared<CollectingSink>();
        QCOMPARE(await(db.store().assets().streamListedPathsByAlbumName(text("R"), sink)), 7);
        const AssetIdPathMap r = sink->take();
        QCOMPARE(r.assetIds.toStringList(), (QStringList{"a", "b", "c"}));
        QCOMPARE(r.savedPaths.toStringList(), (QStringList{"", "/r/6", "/r/8"}));

        for (const auto &album :
             {text("A"), text("a"), text("A "), text(""), std::optional<QString>(), text("R"), text("Z")})
            compareAlbumScan(db, album);
        {
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
            file.exec("UPDATE Asset SET assetId = CAST(X'61FF' AS TEXT) WHERE id IN (10, 16)");
            file.exec("UPDATE Asset SET assetId = CAST(X'61FE' AS TEXT) WHERE id = 12");
            file.exec("UPDATE Asset SET assetId = 7 WHERE id = 11");
        }
        for (const auto &album : {text("A"), text("R")})
            compareAlbumScan(db, album);
    }

    // A scan holds the reading connection for as long as it runs (here, a
    // sink that waits); an upload's commit and a pairing's lookup go ahead
    // on the store thread meanwhile, and the scan keeps the snapshot it
    // began with.
    void commitsDoNotWaitForScans()
    {
        test::StoreFixture db;
        db.insertAll({asset(text("A"), text("x1"), text("/p/1")), asset(text("A"), text("x2"), text("/p/2"))});
        for (const bool wholeLibrary : {false, true}) {
            auto sink = std::make_shared<test::HeldSink>();
            std::promise<void> release;
            sink->release = release.get_future().share();
            std::future<void> entered = sink->entered.get_future();
            auto &assets = db.store().assets();
            auto scan = wholeLibrary ? assets.streamFirstPathOfEachAssetId(sink)
                                     : assets.streamListedPathsByAlbumName(text("A"), sink);
            QCOMPARE(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

            // Were the commit queued behind the scan, it would end only
            // once the timer lets the scan go.
            bool released = false;
            const auto letGo = [&] {
                if (!std::exchange(released, true))
                    release.set_value();
            };
            QTimer safety;
            safety.setSingleShot(true);
            QObject::connect(&safety, &QTimer::timeout, letGo);
            safety.start(5000);
            const QString late = wholeLibrary ? QStringLiteral("late-all") : QStringLiteral("late-album");
            db.insert(asset(text("A"), late, text("/p/late")));
            QCOMPARE(await(db.store().devices().countByDeviceUuid(QStringLiteral("u"))), 0);
            const bool committedWhileHeld = !released;
            letGo();
            QVERIFY(committedWhileHeld);

            await(std::move(scan));
            QVERIFY(!sink->take().assetIds.toStringList().contains(late));
        }
    }

    // The all-albums list finds its repeated ids in marks that triggers keep
    // as records are written. Whatever writes the rows (uploads, another
    // program, an older version of the store), the list is the one worked
    // out by hand and the one the index walk gives; where the marks cannot
    // be kept exact they are doubted until the next open builds them again.
    void repeatMarksGiveTheWalksAnswer_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("kept"); // the marks stay exact without an open

        QTest::newRow("uploads only") << QString() << true;
        QTest::newRow("first record held back") << "INSERT INTO AssetCheck (asset, state) VALUES (1, 1)" << true;
        QTest::newRow("every earlier record held back")
            << "INSERT INTO AssetCheck (asset, state) VALUES (1, 1), (3, 2)" << true;
        QTest::newRow("a later and a lone record held back")
            << "INSERT INTO AssetCheck (asset, state) VALUES (5, 1), (4, 2), (9, 0)" << true;
        QTest::newRow("first record deleted") << "DELETE FROM Asset WHERE id = 1" << true;
        QTest::newRow("middle record deleted, first held back")
            << "DELETE FROM Asset WHERE id = 3; INSERT INTO AssetCheck (asset, state) VALUES (1, 1)" << true;
        QTest::newRow("every record of an id deleted") << "DELETE FROM Asset WHERE assetId = 'x2'" << true;
        QTest::newRow("ids changed") << "UPDATE Asset SET assetId = 'x2' WHERE id = 1;"
                                        " UPDATE Asset SET assetId = 'x1' WHERE id = 11;"
                                        " UPDATE Asset SET assetId = '' WHERE id = 3;"
                                        " UPDATE Asset SET assetId = NULL WHERE id = 9"
                                     << true;
        QTest::newRow("every id the same") << "UPDATE Asset SET assetId = 'same'" << true;
        QTest::newRow("renumbered first") << "UPDATE Asset SET id = 0 WHERE id = 6" << true;
        QTest::newRow("inserted below the others")
            << "INSERT INTO Asset (id, assetId, savedPath) VALUES (-1, 'x3', '/p/-1')" << true;
        QTest::newRow("replaced") << "INSERT OR REPLACE INTO Asset (id, assetId, savedPath) VALUES (1, 'x9', '/p/r')"
                                  << false;
        QTest::newRow("renumbered over another") << "UPDATE OR REPLACE Asset SET id = 1 WHERE id = 4" << false;
        QTest::newRow("a trigger dropped")
            << "DROP TRIGGER AssetMarks_deleted; DELETE FROM Asset WHERE id = 1" << false;
        QTest::newRow("version 3, written to before the open")
            << "DROP TRIGGER AssetMarks_replacing; DROP TRIGGER AssetMarks_inserted; DROP TRIGGER AssetMarks_deleted;"
               " DROP TRIGGER AssetMarks_renumbering; DROP TRIGGER AssetMarks_updated; DROP TABLE AssetRepeat;"
               " DROP TABLE AssetIdUnusual; DROP TABLE AssetMarkDoubt; PRAGMA user_version = 3;"
               " INSERT INTO Asset (assetId, savedPath) VALUES ('x3', '/p/12'), ('x5', '/p/13'), ('x5', '/p/14');"
               " DELETE FROM Asset WHERE id = 2"
            << false;
    }

    void repeatMarksGiveTheWalksAnswer()
    {
        QFETCH(QString, script);
        QFETCH(bool, kept);
        test::StoreFixture db;
        // Ids 1..11.
        db.insertAll({asset(text("A"), text("x1"), text("/p/1")), asset(text("A"), text("x2"), text("/p/2")),
                      asset(text("B"), text("x1"), text("/p/3")), asset(text("A"), text("x3"), text("/p/4")),
                      asset(text("B"), text("x2"), text("/p/5")), asset(std::nullopt, text("x1"), text("/p/6")),
                      asset(text("A"), text(""), text("/p/7")), asset(text("A"), std::nullopt, text("/p/8")),
                      asset(text("A"), text("相册"), text("/p/9")), asset(text("C"), text("相册"), text("/p/10")),
                      asset(text("A"), text("x4"), std::nullopt)});
        if (!script.isEmpty()) {
            SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
            file.exec(script.toStdString());
        }
        QCOMPARE(listAll(db.store()), listedByHand(db.filePath()));
        if (kept) {
            const auto [byHand, marked] = repeatsByHandAndMarked(db.filePath());
            QCOMPARE(marked, byHand);
        }

        database::MyDataBase reopened(QFileInfo(db.filePath()).path());
        Store &store = *await(reopened.database());
        const auto [byHand, marked] = repeatsByHandAndMarked(db.filePath());
        QCOMPARE(marked, byHand);
        const AllList listed = listAll(store);
        QCOMPARE(listed, listedByHand(db.filePath()));
        QCOMPARE(listByTheWalk(store, db.filePath()), listed);
        // Written to after the open, the marks stay exact.
        await(store.assets().insert(asset(text("A"), text("x1"), text("/p/new"))));
        QCOMPARE(listAll(store), listedByHand(db.filePath()));
        const auto [byHandAfter, markedAfter] = repeatsByHandAndMarked(db.filePath());
        QCOMPARE(markedAfter, byHandAfter);
    }

    // The seen set grows past its first size and still finds every id,
    // reading back the first record of an id to confirm a repeat.
    void seenAssetIdsFindsRepeatsAcrossGrowth()
    {
        std::map<qint64, QByteArray> records;
        int readBacks = 0;
        SeenAssetIds seen(0, [&](qint64 recordId) {
            ++readBacks;
            return records.at(recordId);
        });
        for (qint64 id = 1; id <= 5000; ++id) {
            const QByteArray assetId = "id-" + QByteArray::number(id % 3000);
            records[id] = assetId;
            QCOMPARE(seen.seenBefore(assetId, id), id > 3000);
        }
        QCOMPARE(readBacks, 2000);
    }

    void idsGrowAndEachInsertIsCommittedWhenItReturns()
    {
        test::StoreFixture db;
        qint64 previous = 0;
        for (int i = 0; i < 3; ++i) {
            const qint64 id = db.insert(asset(text("A"), text("x")));
            QVERIFY(id > previous);
            previous = id;
            // Another connection sees the record as soon as the insert reports it.
            SQLite::Database reader(db.filePath().toStdString(), SQLite::OPEN_READONLY);
            QCOMPARE(reader.execAndGet("SELECT COUNT(*) FROM Asset").getInt(), i + 1);
        }
    }

    void refusesToInsertARecordThatHasAnId()
    {
        test::StoreFixture db;
        Asset stored = asset(text("A"), text("x"));
        stored.id = db.insert(stored);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(db.store().assets().insert(stored)));
        Device device;
        device.id = 1;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(db.store().devices().insert(device)));
    }

    void listsEveryAlbumNameAndAssetIdInIdOrder()
    {
        test::StoreFixture db;
        db.insertAll(fixture);
        const auto names = await(db.store().assets().albumNames());
        const auto ids = await(db.store().assets().assetIds());
        QCOMPARE(names.size(), fixture.size());
        QCOMPARE(ids.size(), fixture.size());
        for (size_t i = 0; i < fixture.size(); ++i) {
            QCOMPARE(names[i], fixture[i].albumName);
            QCOMPARE(ids[i], fixture[i].assetId);
        }
    }

    void filtersByAlbumAndAssetId_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<QString>>("argument");
        QTest::addColumn<Ids>("ids");
        const auto row = [](const char *name, const char *query, std::optional<QString> argument, Ids ids) {
            QTest::newRow(name) << QString::fromLatin1(query) << argument << ids;
        };
        row("album", "album", text("A"), {1, 4, 5, 6});
        row("album is case-sensitive", "album", text("a"), {2});
        row("album compares every character", "album", text("A "), {9});
        row("absent album matches absent names", "album", std::nullopt, {3, 7});
        row("empty album is a name of its own", "album", text(""), {8});
        row("unknown album", "album", text("Z"), {});
        row("listed skips absent and empty ids", "listed", text("A"), {1, 6});
        row("listed of the absent album", "listed", std::nullopt, {3});
        row("listed of an album without ids", "listed", text("Z"), {});
        row("first by id is the lowest id", "first", text("x1"), {1});
        row("first by id is case-sensitive", "first", text("X1"), {8});
        row("first by empty id", "first", text(""), {5});
        row("first by unknown id", "first", text("x9"), {});
    }
    void filtersByAlbumAndAssetId()
    {
        QFETCH(QString, query);
        QFETCH(std::optional<QString>, argument);
        QFETCH(Ids, ids);
        test::StoreFixture db;
        db.insertAll(fixture);
        auto &assets = db.store().assets();
        std::vector<Asset> found;
        if (query == QLatin1String("album")) {
            found = await(assets.byAlbumName(argument));
        } else if (query == QLatin1String("listed")) {
            found = await(assets.listedByAlbumName(argument));
        } else if (auto first = await(assets.firstByAssetId(*argument))) {
            found.push_back(*first);
        }
        QCOMPARE(idsOf(found), ids);
        for (const auto &a : found)
            QVERIFY(a == [&] {
                Asset e = fixture[size_t(a.id - 1)];
                e.id = a.id;
                return e;
            }());
    }

    void countsDevicesByExactUuid()
    {
        test::StoreFixture db;
        auto &devices = db.store().devices();
        Device phone;
        phone.deviceName = QStringLiteral("Pixel");
        phone.deviceUuid = QStringLiteral("uuid-1");
        phone.platform = QStringLiteral("android");
        const qint64 first = await(devices.insert(phone));
        QVERIFY(await(devices.insert(phone)) > first);
        await(devices.insert(Device{}));

        QCOMPARE(await(devices.countByDeviceUuid(QStringLiteral("uuid-1"))), 2);
        QCOMPARE(await(devices.countByDeviceUuid(QStringLiteral("UUID-1"))), 0);
        QCOMPARE(await(devices.countByDeviceUuid(QString())), 0);

        // Records with an empty UUID go; those without one, and the others, stay.
        Device blank = phone;
        blank.deviceUuid = QString();
        await(devices.insert(blank));
        await(devices.insert(blank));
        QCOMPARE(await(devices.countByDeviceUuid(QString())), 2);
        QCOMPARE(await(devices.removeEmptyUuids()), 2);
        QCOMPARE(await(devices.countByDeviceUuid(QString())), 0);
        QCOMPARE(await(devices.countByDeviceUuid(QStringLiteral("uuid-1"))), 2);
        QCOMPARE(await(devices.removeEmptyUuids()), 0);
    }

    void listsAndForgetsPairedPhones()
    {
        test::StoreFixture db;
        auto &devices = db.store().devices();
        const auto phone = [](const char *name, const char *uuid) {
            Device device;
            device.deviceName = QString::fromUtf8(name);
            device.deviceUuid = QString::fromUtf8(uuid);
            return device;
        };
        await(devices.insert(phone("Pixel", "a")));
        await(devices.insert(phone("iPhone", "b")));
        await(devices.insert(phone("Pixel 8", "a"))); // paired again under a new name
        await(devices.insert(Device{}));              // no UUID: not a phone anyone can be

        const auto names = [&] {
            QStringList shown;
            for (const Device &device : await(devices.latestPerUuid()))
                shown << *device.deviceUuid + QLatin1Char('=') + device.deviceName.value_or(QString());
            return shown;
        };
        QCOMPARE(names(), (QStringList{"a=Pixel 8", "b=iPhone"}));

        QCOMPARE(await(devices.removeByDeviceUuid(QStringLiteral("a"))), 2);
        QCOMPARE(await(devices.countByDeviceUuid(QStringLiteral("a"))), 0);
        QCOMPARE(await(devices.removeByDeviceUuid(QStringLiteral("A"))), 0);
        QCOMPARE(names(), QStringList{"b=iPhone"});
    }

    // Records queued while the store thread is busy (the previous commit
    // waiting for the disk) are committed together: one commit stores them
    // all, and when that commit fails, none of them is stored and each is
    // told so. The thread is held here by a job that waits for the test.
    void recordsQueuedTogetherShareOneCommit_data()
    {
        QTest::addColumn<bool>("commitFails");
        QTest::newRow("committed") << false;
        QTest::newRow("the shared commit fails") << true;
    }
    void recordsQueuedTogetherShareOneCommit()
    {
        QFETCH(bool, commitFails);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/store.sqlite");
        StoreThread thread;
        QFuture<void> opened = thread.open([path] { return openStoreFile(path); });
        QVERIFY(QTest::qWaitFor([&] { return opened.isFinished(); }, 10000));
        StoreThread reader([path] { return openStoreFileForReading(path); });
        AssetCollection assets(thread, reader);

        std::promise<void> letGo;
        std::shared_future<void> held = letGo.get_future().share();
        QFuture<std::shared_ptr<int>> busy = thread.run([held](SQLite::Database &) {
            held.wait();
            return 0;
        });
        std::vector<QFuture<qint64>> records;
        for (const char *id : {"a", "b", "c", "d"})
            records.push_back(assets.queueInsert(asset(text("Group"), text(id), text("/backup/x.jpg"))));
        if (commitFails)
            CommitFault::failCommit(1, SQLITE_IOERR); // the next commit: the group's
        letGo.set_value();
        for (QFuture<qint64> &record : records)
            QVERIFY(QTest::qWaitFor([&] { return record.isFinished(); }, 10000));
        CommitFault::clear();

        Ids ids;
        int failed = 0;
        for (QFuture<qint64> &record : records) {
            try {
                ids << record.result();
            } catch (const std::exception &) {
                ++failed;
            }
        }
        QCOMPARE(failed, commitFails ? 4 : 0);
        QCOMPARE(ids, commitFails ? Ids{} : (Ids{1, 2, 3, 4}));
        QCOMPARE(idsOf(await(assets.byAlbumName(text("Group")))), ids);
        // The store goes on: the next record commits on its own.
        QCOMPARE(await(assets.insert(asset(text("Group"), text("e")))), commitFails ? 1 : 5);
    }
};

QTEST_GUILESS_MAIN(TestAssetCollection)
#include "test_asset_collection.moc"
