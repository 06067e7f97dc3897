#include "../database/store_fixture.h"
#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "log_capture.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

using namespace ombrix;
using namespace ombrix::database;
using ombrix::test::asset;
using ombrix::test::await;
using ombrix::test::text;

using Records = std::vector<Asset>;
using Albums = std::vector<DesktopAlbumInfo>;
Q_DECLARE_METATYPE(Records)

namespace {

// The catalogue answers computed the slow, literal way: one query per album
// and one lookup per asset id, with the plain record queries only. The
// service must give exactly the same results.
class LiteralCatalogue {
public:
    explicit LiteralCatalogue(AssetCollection &assets) : assets_(assets) {}

    // Lists albums in the order their names first appear, and throws when one of them has no
    // record with an id. An empty store gives an empty list.
    Albums albums()
    {
        std::vector<std::optional<QString>> names;
        for (const auto &name : await(assets_.albumNames())) {
            // Comparing optionals keeps an absent name apart from an empty one, while all absent
            // names fall into one group. The linear search preserves first-seen order, which a
            // sorted set would lose.
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        Albums albums;
        for (const auto &name : names) {
            const auto records = await(assets_.byAlbumName(name));
            // Only presence matters here: an empty id is still accepted as the cover.
            const auto cover = std::find_if(records.begin(), records.end(),
                                            [](const Asset &a) { return a.assetId.has_value(); });
            if (cover == records.end())
                throw std::runtime_error("no cover");
            albums.push_back({name, qint64(records.size()), *cover->assetId});
        }
        return albums;
    }

    // A repeated id keeps its first position but takes the path of its last record, even when that
    // path is absent and so becomes an empty string.
    AssetIdPathMap album(const QString &name)
    {
        OrderedMap map;
        // The id is dereferenced unchecked, so this relies on listedByAlbumName returning only
        // records that have one.
        for (const auto &record : await(assets_.listedByAlbumName(name)))
            map.set(*record.assetId, record.savedPath.value_or(QString()));
        return map.toMap();
    }

    AssetIdPathMap all()
    {
        OrderedMap map;
        for (const auto &assetId : await(assets_.assetIds())) {
            // Absent and empty ids are left out of the whole-store listing; absence must be tested
            // before the dereference.
            if (!assetId || assetId->isEmpty())
                continue;
            // The id was just read from the store, so a record is expected. A repeated id looks up
            // the same first record again, so setting it twice changes nothing.
            const auto first = await(assets_.firstByAssetId(*assetId));
            map.set(*assetId, first->savedPath.value_or(QString()));
        }
        return map.toMap();
    }

private:
    // Two parallel lists, where an index joins a key to its value. Both must grow together;
    // replacing a value leaves its key in place, so insertion order survives.
    struct OrderedMap {
        QStringList keys, values;

        void set(const QString &key, const QString &value)
        {
            const auto at = keys.indexOf(key);
            if (at < 0) {
                keys << key;
                values << value;
            } else {
                values[at] = value;
            }
        }
        AssetIdPathMap toMap() const { return {keys, values}; }
    };

    // Borrowed from the fixture's store, which must outlive this object.
    AssetCollection &assets_;
};

AssetIdPathMap paths(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QStringList ids, savedPaths;
    for (const auto &[id, path] : entries) {
        ids << QString::fromUtf8(id);
        savedPaths << QString::fromUtf8(path);
    }
    return {ids, savedPaths};
}

DesktopAlbumInfo album(std::optional<QString> name, qint64 count, const char *cover)
{
    return {std::move(name), count, QString::fromUtf8(cover)};
}

// Many records over a few albums (absent, empty and case variants among them)
// with ids that repeat, and absent or empty ids and paths sprinkled in.
Records mixed(quint32 seed)
{
    // A fixed seed gives the same records on every run, so a failing row can be reproduced. Adding
    // or reordering draws below changes the data for every seed.
    QRandomGenerator random(seed);
    const std::vector<std::optional<QString>> albums{text("Camera"), text("camera"), std::nullopt, text(""),
                                                     text("Screenshots"), text("WeChat"), text("Camera ")};
    Records records;
    // One record with an id per album guarantees each a cover, so the summary succeeds whatever
    // the draws below give. The shared id also makes "seed" repeat across albums.
    for (const auto &name : albums)
        records.push_back(asset(name, text("seed"), text("/p/seed")));
    for (int i = 0; i < 400; ++i) {
        const auto &name = albums[random.bounded(int(albums.size()))];
        std::optional<QString> assetId;
        // About one draw in ten gives no id and one in ten an empty one. The remaining 320 or so
        // of the 400 share 60 ids, so repeats within and across albums are common.
        switch (random.bounded(10)) {
        case 0: break;
        case 1: assetId = text(""); break;
        default: assetId = QStringLiteral("id-%1").arg(random.bounded(60));
        }
        // The path carries the loop index, so a mismatch shows which record supplied it; about one
        // in six has none.
        std::optional<QString> path;
        if (random.bounded(6) != 0)
            path = QStringLiteral("/p/%1").arg(i);
        records.push_back(asset(name, assetId, path));
    }
    return records;
}

} // namespace

class TestAlbumService : public QObject {
    Q_OBJECT
private slots:
    void matchesTheLiteralProcedures_data()
    {
        QTest::addColumn<Records>("records");
        QTest::newRow("empty store") << Records{};
        QTest::newRow("one album") << Records{asset(text("A"), text("x"), text("/p/x"))};
        QTest::newRow("mixed") << mixed(7);
        QTest::newRow("mixed, another draw") << mixed(8);
        Records withoutCover = mixed(9);
        withoutCover.push_back(asset(text("No ids"), std::nullopt, text("/p/none")));
        QTest::newRow("mixed, an album without any id") << withoutCover;
    }
    void matchesTheLiteralProcedures()
    {
        QFETCH(Records, records);
        test::StoreFixture db;
        db.insertAll(records);
        AlbumCatalogue service(db.database());
        LiteralCatalogue literal(db.store().assets());

        std::optional<Albums> expected;
        try {
            expected = literal.albums();
        } catch (const std::runtime_error &) {
        }
        if (expected)
            QVERIFY(await(service.getAlbumsNameCountCoverId()) == *expected);
        else
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(service.getAlbumsNameCountCoverId()));

        QCOMPARE(await(service.getAllAssetIdListAndPath()), literal.all());
        const QStringList names{QStringLiteral("Camera"), QStringLiteral("camera"), QStringLiteral("Camera "),
                                QString(), QStringLiteral("WeChat"), QStringLiteral("A"), QStringLiteral("Nowhere")};
        for (const QString &name : names)
            QCOMPARE(await(service.getAssetIdListAndPathByAlbumName(name)), literal.album(name));
    }

    void summarisesAlbums_data()
    {
        QTest::addColumn<Records>("records");
        QTest::addColumn<Albums>("albums");
        QTest::newRow("empty store") << Records{} << Albums{};
        QTest::newRow("albums in the order of their first record")
            << Records{asset(text("B"), text("b1")), asset(text("A"), text("a1")), asset(text("B"), text("b2"))}
            << Albums{album(text("B"), 2, "b1"), album(text("A"), 1, "a1")};
        QTest::newRow("count includes records without id; cover is the first with one")
            << Records{asset(text("A"), std::nullopt), asset(text("A"), text("x1")), asset(text("A"), text("x2"))}
            << Albums{album(text("A"), 3, "x1")};
        QTest::newRow("records without album name form one group")
            << Records{asset(std::nullopt, text("n1")), asset(text("A"), text("a1")), asset(std::nullopt, text("n2"))}
            << Albums{album(std::nullopt, 2, "n1"), album(text("A"), 1, "a1")};
        QTest::newRow("an empty id can be the cover")
            << Records{asset(text("A"), text("")), asset(text("A"), text("x"))} << Albums{album(text("A"), 2, "")};
        QTest::newRow("names differing in case are different albums")
            << Records{asset(text("a"), text("1")), asset(text("A"), text("2"))}
            << Albums{album(text("a"), 1, "1"), album(text("A"), 1, "2")};
    }
    void summarisesAlbums()
    {
        QFETCH(Records, records);
        QFETCH(Albums, albums);
        test::StoreFixture db;
        db.insertAll(records);
        QVERIFY(await(AlbumCatalogue(db.database()).getAlbumsNameCountCoverId()) == albums);
    }

    void summaryFailsWhenAnAlbumHasNoId()
    {
        test::StoreFixture db;
        db.insertAll({asset(text("A"), text("a")), asset(text("B"), std::nullopt), asset(text("B"), std::nullopt)});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(AlbumCatalogue(db.database()).getAlbumsNameCountCoverId()));
    }

    void listsIdsWithPaths()
    {
        test::StoreFixture db;
        db.insertAll({
            asset(text("A"), text("x"), text("p1")),
            asset(text("A"), text("y"), std::nullopt),
            asset(text("A"), text(""), text("empty")),
            asset(text("A"), std::nullopt, text("absent")),
            asset(text("B"), text("z"), text("pz")),
            asset(text("A"), text("x"), text("p2")),
            asset(text("B"), text("y"), text("py")),
        });
        AlbumCatalogue service(db.database());
        test::LogCapture log;

        // An album keeps each id at its first record with the path of its last one.
        QCOMPARE(await(service.getAssetIdListAndPathByAlbumName(QStringLiteral("A"))), paths({{"x", "p2"}, {"y", ""}}));
        QVERIFY(log.contains(QStringLiteral("AlbumService"), QStringLiteral("_getAssetIdList count: 3")));
        QCOMPARE(await(service.getAssetIdListAndPathByAlbumName(QStringLiteral("a"))), AssetIdPathMap{});
        QVERIFY(log.contains(QStringLiteral("AlbumService"), QStringLiteral("_getAssetIdList count: 0")));

        // All albums: the first record of an id gives its path.
        log.clear();
        QCOMPARE(await(service.getAllAssetIdListAndPath()), paths({{"x", "p1"}, {"y", ""}, {"z", "pz"}}));
        QCOMPARE(log.lines(),
                 (QStringList{QStringLiteral("[AlbumService] _getAllAssetIdList count: 7"),
                              QStringLiteral("[AlbumService] _getAllAssetIdList paths of 3 asset ids, 1 without a path")}));
    }

    void findsTheFirstRecordOfAnId()
    {
        test::StoreFixture db;
        db.insertAll({asset(text("A"), text("x"), std::nullopt), asset(text("B"), text("x"), text("later"))});
        StoredFiles service(db.database());
        test::LogCapture log;

        const auto found = await(service.getDbAssetById(QStringLiteral("x")));
        QVERIFY(found);
        QCOMPARE(found->albumName, text("A"));
        QVERIFY(!await(service.getDbAssetById(QStringLiteral("X"))));

        log.clear();
        QCOMPARE(await(service.getFilePathByAssetId(QStringLiteral("x"))), std::nullopt);
        QCOMPARE(log.lines(), (QStringList{QStringLiteral("[AlbumService] getDbAssetById for asset x"),
                                           QStringLiteral("[AlbumService] _getFilePathByAssetId path null")}));
        log.clear();
        QCOMPARE(await(service.getFilePathByAssetId(QStringLiteral("nope"))), std::nullopt);
        QCOMPARE(log.lines(), (QStringList{QStringLiteral("[AlbumService] getDbAssetById for asset nope"),
                                           QStringLiteral("[AlbumService] _getFilePathByAssetId asset null")}));

        db.insert(asset(text("C"), text("w"), text("/p/w")));
        log.clear();
        QCOMPARE(await(service.getFilePathByAssetId(QStringLiteral("w"))), text("/p/w"));
        QVERIFY(log.contains(QStringLiteral("AlbumService"), QStringLiteral("_getFilePathByAssetId path /p/w")));
    }
};

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAlbumService)
#include "test_album_service.moc"
