// What a check of the backup finds for each way a stored photo can change on
// disk, what the phone is then told of it, and how the photo comes back when
// the phone sends it again.
#include "../album/jpeg_fixture.h"
#include "upload_form.h"
#include "../database/store_fixture.h"
#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "core/album/thumbnail_service.h"
#include "core/api/api_albums_name_count_cover_id.h"
#include "core/api/api_asset_id_list.h"
#include "core/api/api_file.h"
#include "core/api/api_placeholder.h"
#include "core/api/api_thumbnail.h"
#include "core/api/api_upload.h"
#include "core/api/http_server.h"
#include "core/check/check_pass.h"
#include "core/database/check_records.h"
#include "core/database/store_commits.h"
#include "raw_http.h"

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace ombrix;
using namespace ombrix::test;
using check::CheckPass;
using check::PassKind;

namespace {

const QByteArray kErrorBody = R"({"result":"error: path null or empty"})";

struct Times {
    timespec modified{};
};

Times timesOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_mtim};
}

// Puts back a modification time, as a disk that flips bits does not change it.
void restoreTimes(const QString &path, const Times &times)
{
    const timespec both[2] = {times.modified, times.modified};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), both, 0);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray upload(const QByteArray &name, const QByteArray &bytes, const QByteArray &assetId)
{
    return UploadForm::photo(name, bytes).without("assetId").text("assetId", assetId).request();
}

nlohmann::json body(const RawResponse &response)
{
    return nlohmann::json::parse(response.body.toStdString(), nullptr, false);
}

// The phone's routes over loopback, on a backup folder of the test's own.
struct Phone {
    QTemporaryDir documents;
    StoreFixture store;
    QString backup = documents.path() + QStringLiteral("/Ombrix Desktop");
    bool folderAvailable = true;
    AlbumCatalogue catalogue{store.database()};
    StoredFiles files{
        store.database(),
        {QString(), [this] { return QStringList{backup}; }, [this](const QString &) { return folderAvailable; }}};
    ThumbnailService thumbnails{files, documents.path() + QStringLiteral("/Amber Lens/Thumbnails/")};
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<RawHttp> http;

    Phone()
    {
        HttpServerConfig config;
        config.port = 0;
        config.backupFolder = backup;
        server = std::make_unique<HttpServer>(
            []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("127.0.0.1")}; },
            [this] {
                ApiHandlers h;
                h.upload = std::make_unique<UploadApi>(backup, store.database());
                h.assetIdList = std::make_unique<AssetIdListApi>(catalogue);
                h.albumsNameCountCoverId = std::make_unique<AlbumsNameCountCoverIdApi>(catalogue);
                h.file = std::make_unique<FileApi>(files, catalogue);
                h.thumbnailFile = std::make_unique<ThumbnailFileApi>(thumbnails);
                for (auto *slot : {&h.ping, &h.connect, &h.post, &h.assetInfo})
                    *slot = std::make_unique<PlaceholderApi>();
                return h;
            },
            config);
        server->startServer();
    }

    bool serving()
    {
        if (!QTest::qWaitFor([this] { return server->isServing(); }, 10000))
            return false;
        http = std::make_unique<RawHttp>(server->port());
        return true;
    }

    QByteArray send(const QByteArray &name, const QByteArray &bytes, const QByteArray &assetId)
    {
        return http->exchange(upload(name, bytes, assetId)).value(0).body;
    }

    check::PassReport pass(PassKind kind)
    {
        auto records = store.database().checkRecords();
        check::CheckControl control;
        const check::CheckFolders folders{[this] { return QStringList{backup}; },
                                          [this](const QString &) { return folderAvailable; }};
        return CheckPass::run(*records, folders, kind, control);
    }

    // The ids and paths the phone is told of, for one album and for all.
    QStringList listed(bool all)
    {
        const QByteArray request = all ? R"({"albumName":"x","isAll":true})" : R"({"albumName":"Camera"})";
        const nlohmann::json list = body(http->post("/assetIdList", "application/json", request));
        QStringList out;
        for (std::size_t i = 0; i < list["assetIdList"].size(); ++i) {
            out << QString::fromStdString(list["assetIdList"][i].get<std::string>()) + QLatin1Char(' ') +
                       QFileInfo(QString::fromStdString(list["savedPathList"][i].get<std::string>())).fileName();
        }
        return out;
    }

    qint64 counted()
    {
        const nlohmann::json albums = body(http->get("/assetInfos"));
        qint64 count = 0;
        for (const auto &album : albums["albumInfos"])
            count += album["count"].get<qint64>();
        return count;
    }
};

} // namespace

class TestBackupCheck : public QObject {
    Q_OBJECT

private slots:
    void states_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("kind");  // the pass that can see it
        QTest::addColumn<bool>("held"); // left out of what the phone is told, until sent again

        QTest::newRow("intact") << "none" << int(PassKind::Full) << false;
        QTest::newRow("missing") << "delete" << int(PassKind::Quick) << true;
        QTest::newRow("damaged: bytes flipped, size and time kept") << "flip" << int(PassKind::Full) << true;
        QTest::newRow("truncated: size changed, time kept") << "truncate" << int(PassKind::Quick) << true;
        QTest::newRow("edited: time changed") << "edit" << int(PassKind::Quick) << false;
        QTest::newRow("earlier record, damaged before its first pass") << "old+flip" << int(PassKind::Full) << false;
        QTest::newRow("earlier record, damaged after its first pass") << "old,pass,flip" << int(PassKind::Full) << true;
        QTest::newRow("missing while its drive is away") << "delete,away" << int(PassKind::Quick) << false;
    }

    void states()
    {
        QFETCH(QString, change);
        QFETCH(int, kind);
        QFETCH(bool, held);
        Phone phone;
        QVERIFY(phone.serving());
        const QByteArray original = makeJpeg(64, 48, TJSAMP_420, 90);
        const QByteArray other = makeJpeg(40, 30, TJSAMP_444, 80);
        QCOMPARE(phone.send("IMG_1.JPG", original, "P"), QByteArray(R"({"result":"success","id":"P"})"));
        QCOMPARE(phone.send("IMG_2.JPG", other, "Q"), QByteArray(R"({"result":"success","id":"Q"})"));
        const QString path = phone.backup + QStringLiteral("/IMG_1.JPG");
        const Times written = timesOf(path);

        const auto flip = [&] {
            QByteArray bytes = readAll(path);
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
            writeAll(path, bytes);
            restoreTimes(path, written);
        };
        for (const QString &step : change.split(QLatin1Char(','))) {
            if (step == QLatin1String("delete")) {
                QVERIFY(QFile::remove(path));
            } else if (step == QLatin1String("flip")) {
                flip();
            } else if (step == QLatin1String("truncate")) {
                writeAll(path, original.left(original.size() / 2));
                restoreTimes(path, written);
            } else if (step == QLatin1String("edit")) {
                writeAll(path, other);
                Times later = written;
                later.modified.tv_sec += 10;
                restoreTimes(path, later);
            } else if (step.startsWith(QLatin1String("old"))) {
                // A record an earlier version stored kept nothing of its file.
                SQLite::Database file(phone.store.filePath().toStdString(), SQLite::OPEN_READWRITE);
                file.exec("DELETE FROM AssetCheck WHERE asset = 1");
                if (step == QLatin1String("old+flip"))
                    flip();
            } else if (step == QLatin1String("pass")) {
                QCOMPARE(phone.pass(PassKind::Full).damaged, 0);
            } else if (step == QLatin1String("away")) {
                phone.folderAvailable = false;
            }
        }

        if (kind == int(PassKind::Full) && held) {
            // A stat alone cannot see it.
            phone.pass(PassKind::Quick);
            QCOMPARE(phone.listed(true).size(), 2);
        }
        const check::PassReport report = phone.pass(PassKind(kind));
        QCOMPARE(report.newlyHeld, held ? 1 : 0);

        const QStringList both{QStringLiteral("P IMG_1.JPG"), QStringLiteral("Q IMG_2.JPG")};
        const QStringList onlyQ{QStringLiteral("Q IMG_2.JPG")};
        QCOMPARE(phone.listed(true), held ? onlyQ : both);
        QCOMPARE(phone.listed(false), held ? onlyQ : both);
        QCOMPARE(phone.counted(), held ? 1 : 2);
        const RawResponse file = phone.http->get("/file?id=P");
        const RawResponse thumbnail = phone.http->get("/getThumbnailFile?id=P");
        if (held) {
            QCOMPARE(file.status, 404);
            QCOMPARE(file.body, QByteArray());
            QCOMPARE(thumbnail.body, kErrorBody);
        } else if (!phone.folderAvailable) {
            QCOMPARE(file.body, kErrorBody); // not served while the drive is away, but not given up either
        } else {
            QCOMPARE(file.body, readAll(path));
            QVERIFY(thumbnail.body.startsWith("\xFF\xD8\xFF"));
        }
        // An edit is adopted: a second look finds nothing new.
        QCOMPARE(phone.pass(PassKind::Full).newlyHeld, 0);
        if (!held)
            return;

        // The phone, told the photo is not here, sends it again.
        const QByteArray before = readAll(path);
        QCOMPARE(phone.send("IMG_1.JPG", original, "P"), QByteArray(R"({"result":"success","id":"P"})"));
        // The new record is the one listed, at its own place.
        const QStringList again{QStringLiteral("Q IMG_2.JPG"), QStringLiteral("P IMG_1.JPG")};
        QCOMPARE(phone.listed(true), again);
        QCOMPARE(phone.listed(false), again);
        QCOMPARE(phone.counted(), 2);
        QCOMPARE(readAll(path), original);
        QCOMPARE(phone.http->get("/file?id=P").body, original);
        const QString aside = phone.backup + QStringLiteral("/.damaged/IMG_1.JPG");
        if (change == QLatin1String("delete"))
            QVERIFY(!QFileInfo::exists(aside));
        else
            QCOMPARE(readAll(aside), before);
        // The new copy is checked like any other, and the old record is done with.
        const check::PassReport after = phone.pass(PassKind::Full);
        QCOMPARE(after.newlyHeld, 0);
        QCOMPARE(after.damaged + after.missing, 0);
        auto records = phone.store.database().checkRecords();
        const auto summary = records->summary();
        QCOMPARE(summary.missing + summary.damaged, 0);
        const auto affected = records->affected(10);
        QCOMPARE(affected.size(), std::size_t(1));
        QVERIFY(affected[0].resent);
    }

    // A pass that found every folder away checked nothing, and is not the
    // last check the window names.
    void aPassWithEveryFolderAwayIsNoCheck()
    {
        Phone phone;
        QVERIFY(phone.serving());
        QCOMPARE(phone.send("IMG_1.JPG", QByteArray(500, 'a'), "P"), QByteArray(R"({"result":"success","id":"P"})"));
        phone.folderAvailable = false;
        for (const PassKind kind : {PassKind::Quick, PassKind::Full}) {
            const check::PassReport report = phone.pass(kind);
            QVERIFY(report.completed);
            QCOMPARE(report.notJudged, 1);
        }
        auto summary = phone.store.database().checkRecords()->summary();
        QVERIFY(!summary.lastQuickMs);
        QVERIFY(!summary.lastFullMs);
        phone.folderAvailable = true;
        phone.pass(PassKind::Quick);
        summary = phone.store.database().checkRecords()->summary();
        QVERIFY(summary.lastQuickMs);
        QVERIFY(!summary.lastFullMs);
    }

    // A photo stored twice (the phone sent it again before) loses one copy:
    // the other is listed, and nothing waits for the phone.
    void anotherCopyOfThePhotoCoversALostOne()
    {
        Phone phone;
        QVERIFY(phone.serving());
        QCOMPARE(phone.send("IMG_1.JPG", QByteArray(500, 'a'), "P"), QByteArray(R"({"result":"success","id":"P"})"));
        QCOMPARE(phone.send("IMG_1b.JPG", QByteArray(600, 'b'), "P"), QByteArray(R"({"result":"success","id":"P"})"));
        QVERIFY(QFile::remove(phone.backup + QStringLiteral("/IMG_1.JPG")));
        QCOMPARE(phone.pass(PassKind::Quick).missing, 1);
        QCOMPARE(phone.listed(true), QStringList{QStringLiteral("P IMG_1b.JPG")});
        const auto summary = phone.store.database().checkRecords()->summary();
        QCOMPARE(summary.missing, 0);
    }

    // A list whose scan began before a pass held a record back is not
    // shared with a phone that asks after it: the pass's write counts as a
    // commit, as an upload's does.
    void aFindingMovesTheStoreOnForSharedLists()
    {
        Phone phone;
        QVERIFY(phone.serving());
        QCOMPARE(phone.send("IMG_1.JPG", QByteArray(500, 'a'), "P"), QByteArray(R"({"result":"success","id":"P"})"));
        QVERIFY(QFile::remove(phone.backup + QStringLiteral("/IMG_1.JPG")));
        const std::uint64_t before = database::StoreCommits::stamp();
        QVERIFY(database::StoreCommits::unchangedSince(before));
        QCOMPARE(phone.pass(PassKind::Quick).missing, 1);
        QVERIFY(!database::StoreCommits::unchangedSince(before));
    }

    // A full pass that is stopped (the program quits) goes on where it stopped.
    void aStoppedFullPassKeepsItsPlace()
    {
        Phone phone;
        QVERIFY(phone.serving());
        for (const char *id : {"A", "B", "C"})
            QCOMPARE(phone.send(QByteArray(id) + ".jpg", QByteArray(1000, *id), id),
                     QByteArray(R"({"result":"success","id":")") + id + "\"}");
        const check::CheckFolders folders{[&phone] { return QStringList{phone.backup}; },
                                          [](const QString &) { return true; }};
        auto records = phone.store.database().checkRecords();
        check::CheckControl first;
        first.progress = [&first](qint64 done, qint64) { first.stop = done >= 1; };
        const check::PassReport stopped = CheckPass::run(*records, folders, PassKind::Full, first);
        QVERIFY(!stopped.completed);
        QCOMPARE(records->progress("full cursor"), std::optional<qint64>(1));
        QVERIFY(!records->progress("full done"));

        check::CheckControl second;
        const check::PassReport resumed = CheckPass::run(*records, folders, PassKind::Full, second);
        QVERIFY(resumed.completed);
        QCOMPARE(resumed.records, 2);
        QVERIFY(!records->progress("full cursor"));
        QVERIFY(records->progress("full done"));
    }

    // A store of the version before keeps its records and gains the table.
    void aStoreOfVersionTwoIsBroughtUp()
    {
        StoreFixture fixture;
        fixture.insert(asset(text("Camera"), text("A-1"), text("/nowhere/a.jpg")));
        const QString path = fixture.filePath();
        {
            SQLite::Database file(path.toStdString(), SQLite::OPEN_READWRITE);
            file.exec("DROP TABLE AssetCheck; DROP TABLE CheckProgress; PRAGMA user_version = 2");
        }
        database::MyDataBase reopened(QFileInfo(path).path());
        database::Store *store = await(reopened.database());
        QCOMPARE(await(store->assets().assetIds()).size(), std::size_t(1));
        auto records = reopened.checkRecords();
        const auto rows = records->rowsAfter(0, 10);
        QCOMPARE(rows.size(), std::size_t(1));
        QVERIFY(!rows[0].state); // judged on its first pass
        SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(file.execAndGet("PRAGMA user_version").getInt(), 4);
    }
};

QTEST_GUILESS_MAIN(TestBackupCheck)
#include "test_backup_check.moc"
