#include "streamed_body_bytes.h"
#include "../database/store_fixture.h"
#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "core/api/api_albums_name_count_cover_id.h"
#include "core/api/api_asset_id_list.h"
#include "core/api/api_asset_info.h"
#include "core/api/response_asset_id_list.h"
#include "core/api/streamed_asset_id_list.h"
#include "core/database/store_commits.h"
#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>

#include <unistd.h>

using namespace ombrix;
using namespace ombrix::database;
using ombrix::test::asset;
using ombrix::test::await;
using ombrix::test::readWhole;
using ombrix::test::text;

namespace {

// "-": no payload; "form:" + JSON object of strings: a form body; else a JSON body.
http::HttpRequest request(const QString &path, const QByteArray &body)
{
    http::HttpRequest request;
    request.method = "POST";
    request.path = path;
    // Returns before a payload object is attached, which differs from sending an empty JSON
    // object: the id list answers "payload null" here but "albumName null" for an object without
    // the name.
    if (body == "-")
        return request;
    http::RequestPayload payload;
    if (body.startsWith("form:")) {
        // Only the kind and the values differ from a JSON body, so a row can show that the same
        // object is judged by its kind. The text after the five characters of "form:" must be
        // valid JSON, since parse throws otherwise.
        payload.kind = http::RequestPayload::Kind::Form;
        payload.values = nlohmann::ordered_json::parse(body.mid(5).toStdString());
    } else {
        payload.values = nlohmann::ordered_json::parse(body.toStdString());
    }
    request.payload = std::move(payload);
    return request;
}

// A JSON answer's body, in memory or streamed.
QByteArray bodyOf(const http::HttpResponse &response)
{
    const auto type = std::find_if(response.headers.begin(), response.headers.end(),
                                   [](const auto &h) { return h.first == "Content-Type"; });
    // Error answers pass this check too: the handlers report {"result":"error: ..."} with status
    // 200 and the JSON type. The plain texts returned below are not JSON, so a mismatch shows in
    // the failed comparison what went wrong.
    if (response.status != 200 || type == response.headers.end() || type->second != "application/json; charset=UTF-8")
        return "not a JSON answer";
    if (response.body == http::HttpResponse::Body::Bytes)
        return response.bytes;
    if (response.body != http::HttpResponse::Body::Stream || !response.stream)
        return "unexpected body kind";
    return readWhole(*response.stream);
}

QByteArray answer(http::RouteHandler &handler, http::HttpRequest request)
{
    // The response lives until the end of this statement, which is long enough for bodyOf to read
    // a stream to its end.
    return bodyOf(await(handler.build(std::move(request))));
}

// The one record with a title, a MIME type and times. The two times differ by 1000, so an answer
// that swapped them would not match.
Asset photo()
{
    Asset a = asset(text("Camera"), text("x1"), text("/b/IMG_1.JPG"));
    a.title = text("IMG_1.JPG");
    a.mimeType = text("image/jpeg");
    a.createdTime = 1700000000000;
    a.modifiedTime = 1700000001000;
    return a;
}

// The handlers over the catalogue and the stored files, as the server builds them.
struct Routes {
    explicit Routes(MyDataBase &db)
        : service(db)
        , files(db)
        , albums(service)
        , idList(service, answers.path())
        , info(files)
    {
    }
    QTemporaryDir answers;
    AlbumCatalogue service;
    StoredFiles files;
    AlbumsNameCountCoverIdApi albums;
    AssetIdListApi idList;
    AssetInfoApi info;

    // The paths of the album summary and of a single record differ only in the last "s". Any path
    // that is not one of the two tested here gets the record handler.
    http::RouteHandler &route(const QString &path)
    {
        if (path == QLatin1String("/assetInfos"))
            return albums;
        if (path == QLatin1String("/assetIdList"))
            return idList;
        return info;
    }
};

} // namespace

class TestCatalogueApi : public QObject {
    Q_OBJECT

    std::unique_ptr<test::StoreFixture> db_;
    std::unique_ptr<Routes> routes_;

private slots:
    void initTestCase()
    {
        db_ = std::make_unique<test::StoreFixture>();
        // The insert order matters: lists and albums come back in the order of first appearance.
        // Between them the records cover a missing album, a missing path, a missing id, text that
        // needs escaping, and the id x1 stored twice with different paths.
        db_->insertAll({
            photo(),
            asset(std::nullopt, text("n1"), text("/b/n1.png")),
            asset(text("Camera"), text("x2"), std::nullopt),
            asset(QStringLiteral("相册"), text("x3"), QStringLiteral("/b/ü \"q\".heic")),
            asset(text("Camera"), text("x1"), text("/b/IMG_1 (1).JPG")),
            asset(text("Camera"), std::nullopt, text("/b/no-id.JPG")),
        });
        routes_ = std::make_unique<Routes>(db_->database());
    }
    void cleanupTestCase()
    {
        // The service in the routes was built on the database inside the fixture, so the routes
        // have to go before it.
        routes_.reset();
        db_.reset();
    }

    void answersWithExactJson_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("json");
        // Copies its texts into the row at once, so callers may pass constData() of a temporary,
        // which is gone when their statement ends.
        const auto row = [](const char *name, const char *path, const char *body, const char *json) {
            QTest::newRow(name) << QString::fromUtf8(path) << QByteArray(body) << QByteArray(json);
        };
        // x1 is stored twice, and one album's list gives it the later path, "/b/IMG_1 (1).JPG",
        // while the list of all albums gives it the first, "/b/IMG_1.JPG". In both, an id appears
        // once, a record without an id is left out, and a missing path becomes "" so that the two
        // arrays stay the same length.
        const char *camera = R"({"albumName":"Camera","curPage":null,"totalPage":null,)"
                             R"("assetIdList":["x1","x2"],"savedPathList":["/b/IMG_1 (1).JPG",""]})";
        // Not a raw string: moc misreads an escaped quote inside one.
        const char *allIds = "\"assetIdList\":[\"x1\",\"n1\",\"x2\",\"x3\"],"
                             "\"savedPathList\":[\"/b/IMG_1.JPG\",\"/b/n1.png\",\"\",\"/b/ü \\\"q\\\".heic\"]}";

        // Camera counts 4 because the summary counts records, not ids: x1 twice, x2, and the
        // record without an id. Its id list has only two entries.
        row("album summary", "/assetInfos", "-",
            R"({"albumInfos":[{"albumName":"Camera","count":4,"coverId":"x1"},)"
            R"({"albumName":null,"count":1,"coverId":"n1"},{"albumName":"相册","count":1,"coverId":"x3"}]})");
        row("album summary ignores the body", "/assetInfos", R"({"x":1})",
            R"({"albumInfos":[{"albumName":"Camera","count":4,"coverId":"x1"},)"
            R"({"albumName":null,"count":1,"coverId":"n1"},{"albumName":"相册","count":1,"coverId":"x3"}]})");

        row("one album", "/assetIdList", R"({"albumName":"Camera"})", camera);
        row("page is ignored", "/assetIdList", R"({"albumName":"Camera","page":3})", camera);
        row("nulls are absent", "/assetIdList", R"({"albumName":"Camera","page":null,"isAll":null})", camera);
        row("isAll false", "/assetIdList", R"({"albumName":"Camera","isAll":false})", camera);
        row("form body", "/assetIdList", R"(form:{"albumName":"Camera"})", camera);
        row("empty name lists all albums", "/assetIdList", R"({"albumName":"","page":0})",
            (QByteArray(R"({"albumName":"","curPage":null,"totalPage":null,)") + allIds).constData());
        row("isAll lists all albums and echoes the name", "/assetIdList", R"({"albumName":"Camera","isAll":true})",
            (QByteArray(R"({"albumName":"Camera","curPage":null,"totalPage":null,)") + allIds).constData());
        row("unknown album", "/assetIdList", R"({"albumName":"Nowhere"})",
            R"({"albumName":"Nowhere","curPage":null,"totalPage":null,"assetIdList":[],"savedPathList":[]})");
        row("album names are case-sensitive", "/assetIdList", R"({"albumName":"camera"})",
            R"({"albumName":"camera","curPage":null,"totalPage":null,"assetIdList":[],"savedPathList":[]})");

        // The title and times show that the first of the two x1 records is the one answered.
        // assetId, savedPath and mimeType are null in the answer although the stored record has
        // values for them.
        row("complete record", "/assetInfo", R"({"id":"x1"})",
            R"({"title":"IMG_1.JPG","assetId":null,"albumName":"Camera","savedPath":null,"mimeType":null,)"
            R"("createdTime":1700000000000,"modifiedTime":1700000001000})");
        row("sparse record", "/assetInfo", R"(form:{"id":"n1"})",
            R"({"title":null,"assetId":null,"albumName":null,"savedPath":null,"mimeType":null,)"
            R"("createdTime":null,"modifiedTime":null})");

        // Wraps the reason in the error object, so a row names only the text after "error: ".
        const auto error = [&](const char *name, const char *path, const char *body, const char *reason) {
            row(name, path, body, (QByteArray(R"({"result":"error: )") + reason + "\"}").constData());
        };
        error("id list without payload", "/assetIdList", "-", "payload null");
        // The page has no effect on the list but its type is still checked: 3 and null are
        // accepted, "3" and 1.5 are not.
        error("page as text", "/assetIdList", R"({"albumName":"Camera","page":"3"})", "invalid request");
        error("page as fraction", "/assetIdList", R"({"albumName":"Camera","page":1.5})", "invalid request");
        error("isAll as text", "/assetIdList", R"({"albumName":"Camera","isAll":"true"})", "invalid request");
        // Form values are strings, so isAll cannot arrive as a boolean in a form and the request
        // is refused.
        error("isAll from a form", "/assetIdList", R"(form:{"albumName":"Camera","isAll":"true"})", "invalid request");
        error("album name as number", "/assetIdList", R"({"albumName":5})", "invalid request");
        error("no album name", "/assetIdList", R"({"page":0})", "albumName null");
        // isAll widens the list but does not replace the name, which the answer echoes; an empty
        // name would do.
        error("no album name even with isAll", "/assetIdList", R"({"isAll":true})", "albumName null");
        error("info without payload", "/assetInfo", "-", "payload null");
        error("info without id", "/assetInfo", R"({})", "id null or empty");
        error("info with null id", "/assetInfo", R"({"id":null})", "id null or empty");
        error("info with empty id", "/assetInfo", R"({"id":""})", "id null or empty");
        error("info with numeric id", "/assetInfo", R"({"id":7})", "invalid request");
        // Ids are matched with case: x1 exists, X1 does not.
        error("info for an unknown id", "/assetInfo", R"({"id":"X1"})", "asset not found");
    }
    void answersWithExactJson()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, json);
        QCOMPARE(answer(routes_->route(path), request(path, body)), json);
    }

    // The id list writes its own JSON; it must be the bytes nlohmann's dump gives.
    void idListTextMatchesTheJsonDump_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("/b/IMG_1.JPG");
        QTest::newRow("empty") << QString();
        QTest::newRow("quote and backslash") << QStringLiteral("C:\\photos\\\"x\".jpg");
        QTest::newRow("named controls") << QStringLiteral("a\b\f\n\r\tz");
        QTest::newRow("other controls") << QString::fromUtf16(u"\u0000\u0001\u001f\u007f");
        QTest::newRow("non-ASCII as is") << QStringLiteral("相册/ü/📷 \u2028");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
        // Plain bytes go eight at a time: escapes at every place in a word.
        QTest::newRow("escapes across words") << QStringLiteral("0123456\"89abcdef\\123456789\u001f12345678\n") +
                                                     QString(9, QLatin1Char('z')) + QStringLiteral("ü\t相");
    }
    void idListTextMatchesTheJsonDump()
    {
        QFETCH(QString, text);
        for (const auto &albumName : {std::optional<QString>(text), std::optional<QString>()}) {
            AssetIdListResponse response{albumName, std::nullopt, std::nullopt, QStringList{text, QStringLiteral("x")},
                                         QStringList{QStringLiteral("p"), text}};
            const std::string dumped = response.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            QCOMPARE(response.toJsonText(), QByteArray::fromStdString(dumped));
        }
    }

    // Lists are written from the store's cursor into files as they are read;
    // their bytes are those of the lists built in memory, also where a text
    // needs escaping, ids repeat, records lack an id or a path, and the
    // answer spans many write buffers or one text outgrows a buffer.
    void streamedListsAreTheListsBuiltInMemory()
    {
        test::StoreFixture db;
        Routes routes(db.database());
        const auto compare = [&](const char *albumName, bool isAll) {
            // The service's in-memory lists are the reference here. Both sides read the same
            // store, so this shows that the two ways agree, while the exact-JSON rows fix what the
            // text must be.
            const auto built = isAll ? await(routes.service.getAllAssetIdListAndPath())
                                     : await(routes.service.getAssetIdListAndPathByAlbumName(*text(albumName)));
            const AssetIdListResponse expected{text(albumName), std::nullopt, std::nullopt, built.assetIds,
                                               built.savedPaths};
            const QByteArray body =
                QByteArray::fromStdString(nlohmann::ordered_json{{"albumName", albumName}, {"isAll", isAll}}.dump());
            // Two at once: they queue, and each gets its whole answer.
            auto first = routes.idList.build(request(QStringLiteral("/assetIdList"), body));
            auto second = routes.idList.build(request(QStringLiteral("/assetIdList"), body));
            const http::HttpResponse firstAnswer = await(std::move(first));
            // Checked apart from the text, because bodyOf accepts a body in memory as well and
            // would hide an answer that was not streamed.
            QCOMPARE(firstAnswer.body, http::HttpResponse::Body::Stream);
            QCOMPARE(bodyOf(firstAnswer), expected.toJsonText());
            QCOMPARE(bodyOf(await(std::move(second))), expected.toJsonText());
        };
        // The store is still empty, so these two cover lists without a single entry.
        compare("", true);
        compare("A", false);

        // An empty id is kept apart from a missing one here, and the path of "big" is 2097152
        // characters, the text meant to outgrow a write buffer.
        std::vector<Asset> records{
            asset(text("A"), text("x1"), QStringLiteral("C:\\photos\\\"1\".jpg")),
            asset(text("A"), text("x1"), text("/b/again.jpg")),
            asset(std::nullopt, std::nullopt, text("/b/no-id.jpg")),
            asset(text("B"), text(""), text("/b/empty-id.jpg")),
            asset(text("B"), QStringLiteral("相册\n\u0001"), std::nullopt),
            asset(text("B"), text("big"), QString(1 << 21, QLatin1Char('p'))),
        };
        // The 2000 records have 1500 different ids: record 1500 is id-0 again, but with the path
        // "/b/1500/...". The choice between the first and the last path is thus tested far apart
        // in the scan, with about 600 characters per path.
        for (int i = 0; i < 2000; ++i) {
            records.push_back(asset(text("C"), QStringLiteral("id-%1").arg(i % 1500),
                                    QStringLiteral("/b/%1/").arg(i) + QString(600, QLatin1Char('q'))));
        }
        db.insertAll(records);
        // No album here is called Camera; with isAll the name is only echoed.
        compare("Camera", true);
        for (const char *album : {"A", "B", "C"})
            compare(album, false);
        // Once the answers are read, their files must have left no entry in the folder, hidden
        // ones included, even though the handler still exists.
        QCOMPARE(QDir(routes.answers.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The reader may send what is written before the list is complete: a
    // slow reader never makes the writer hold the list.
    void streamedListIsSendableBeforeItsEnd()
    {
        QTemporaryDir folder;
        auto list = std::make_shared<StreamedAssetIdList>(folder.path(), text("Camera"));
        const auto reader = list->newReader();
        QStringList ids, paths;
        const QString longPath = QString(4000, QLatin1Char('p'));
        while (!list->begun().isFinished()) {
            ids << QStringLiteral("id-%1-").arg(ids.size()) + QString(1000, QLatin1Char('i'));
            paths << longPath;
            list->add(ids.last().toUtf8(), paths.last().toUtf8());
        }
        QVERIFY(ids.size() < 2000); // within the first megabytes of ids
        const auto next = reader->next([] {});
        QCOMPARE(next.kind, http::StreamedBody::Next::Kind::Send);
        QVERIFY(next.size > 0 && next.bytes); // the writer's own buffer
        const QByteArray sent(next.bytes.get(), qsizetype(next.size));

        list->finish();
        const QByteArray whole = sent + readWhole(*reader);
        const AssetIdListResponse expected{text("Camera"), std::nullopt, std::nullopt, ids, paths};
        QCOMPARE(whole, expected.toJsonText());
    }

    // Readers share a list from its first byte until a record is committed
    // after its scan began; the list goes on while one of them is left, and
    // stops when the last goes.
    void aSharedListLastsAsLongAsOneReader()
    {
        QTemporaryDir folder;
        auto list = std::make_shared<StreamedAssetIdList>(folder.path(), text("A"));
        auto first = list->newReader();
        auto second = list->newReader();
        QVERIFY(first && second);
        list->begin();
        list->add("x1", "/p/1");
        first->abandon();
        auto third = list->newReader(); // nothing committed since its snapshot
        QVERIFY(third);
        list->add("x2", "/p/2");
        database::StoreCommits::starting();
        database::StoreCommits::ended();
        QVERIFY(!list->newReader()); // its snapshot misses the newer record
        list->add("x3", "/p/3");
        second->abandon();
        third.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, list->add("x4", "/p/4"));

        auto alone = std::make_shared<StreamedAssetIdList>(folder.path(), text("A"));
        auto gone = alone->newReader();
        gone.reset(); // dropped without a word, as a closing session does
        QVERIFY(!alone->newReader());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, alone->add("x1", "/p/1"));
    }

    // A reader that keeps up is sent the writer's buffers themselves. With a
    // lone reader they go into no file unless it falls behind, and the list
    // takes no other reader; where several share it, every buffer goes into
    // the files too, so that one falling behind, or joining once most of them
    // have gone from memory, reads the same bytes from its first one.
    void readersGetTheWholeListFromMemoryOrFromItsFiles_data()
    {
        QTest::addColumn<bool>("lone");
        QTest::addColumn<bool>("keepingUp");
        QTest::newRow("a lone reader keeping up") << true << true;
        QTest::newRow("a lone reader falling behind") << true << false;
        QTest::newRow("a reader keeping up, one behind, one joining") << false << true;
    }
    void readersGetTheWholeListFromMemoryOrFromItsFiles()
    {
        QFETCH(bool, lone);
        QFETCH(bool, keepingUp);
        QTemporaryDir folder;
        auto list = std::make_shared<StreamedAssetIdList>(folder.path(), text("Camera"));
        const auto first = list->newReader();
        const auto behind = lone ? nullptr : list->newReader();
        list->begin();
        QByteArray firstBytes;
        bool fromFile = false;
        const auto takeWhatIsReady = [&] {
            for (;;) {
                const auto next = first->next([] {});
                if (next.kind != http::StreamedBody::Next::Kind::Send)
                    return;
                fromFile = fromFile || !next.bytes;
                firstBytes.append(next.bytes.get(), qsizetype(next.size));
            }
        };
        QStringList ids, paths;
        std::shared_ptr<http::StreamedBody> late;
        // Several times the buffers held in memory, with an escape or two.
        while (ids.size() < 9000) {
            ids << QStringLiteral("id-%1-\"\t").arg(ids.size()) + QString(1000, QLatin1Char('i'));
            paths << QStringLiteral("/b/%1/").arg(ids.size()) + QString(2000, QLatin1Char('p'));
            list->add(ids.last().toUtf8(), paths.last().toUtf8());
            if (keepingUp)
                takeWhatIsReady();
            if (ids.size() == 6000)
                late = list->newReader();
        }
        QCOMPARE(!late, lone); // nothing committed since its snapshot
        if (keepingUp)
            QVERIFY(!firstBytes.isEmpty() && !fromFile);
        list->finish();
        const QByteArray expected =
            AssetIdListResponse{text("Camera"), std::nullopt, std::nullopt, ids, paths}.toJsonText();
        QCOMPARE(firstBytes + readWhole(*first), expected);
        if (behind)
            QCOMPARE(readWhole(*behind), expected);
        if (late)
            QCOMPARE(readWhole(*late), expected);
    }

    // Identical requests that wait for the same scan get one list, written
    // once; a request after its scan began gets a list of its own. Records
    // committed before any of them asked are in every answer.
    void identicalRequestsWaitingForOneScanShareIt()
    {
        test::StoreFixture db;
        db.insertAll({asset(text("A"), text("x1"), text("/p/1")), asset(text("A"), text("x2"), text("/p/2"))});
        Routes routes(db.database());
        // The reading connection held by another scan, so that the lists
        // asked for below wait in its queue.
        auto held = std::make_shared<test::HeldSink>();
        std::promise<void> release;
        // The held scan waits on this future until release is set below. Waiting for entered first
        // makes sure that scan occupies the connection before any list is asked for.
        held->release = release.get_future().share();
        std::future<void> entered = held->entered.get_future();
        auto holding = db.store().assets().streamFirstPathOfEachAssetId(held);
        QCOMPARE(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

        test::LogCapture log;
        const QByteArray album = R"({"albumName":"A"})";
        // build starts work when it is called, not when it is awaited, so these requests are
        // already waiting together before the first answer is read.
        auto first = routes.idList.build(request(QStringLiteral("/assetIdList"), album));
        auto second = routes.idList.build(request(QStringLiteral("/assetIdList"), album));
        // Names the same album but asks for all of them, so it must not be given the list of the
        // two requests above.
        auto all = routes.idList.build(request(QStringLiteral("/assetIdList"), R"({"albumName":"A","isAll":true})"));
        // Stored after the first two asked but before the held scan lets theirs begin. The third
        // request can therefore join their list and still find x3 in it.
        db.insert(asset(text("A"), text("x3"), text("/p/3")));
        auto third = routes.idList.build(request(QStringLiteral("/assetIdList"), album));
        release.set_value();
        await(std::move(holding));

        const QByteArray expected = R"({"albumName":"A","curPage":null,"totalPage":null,)"
                                    R"("assetIdList":["x1","x2","x3"],"savedPathList":["/p/1","/p/2","/p/3"]})";
        QCOMPARE(bodyOf(await(std::move(first))), expected);
        QCOMPARE(bodyOf(await(std::move(second))), expected);
        QCOMPARE(bodyOf(await(std::move(third))), expected);
        QCOMPARE(bodyOf(await(std::move(all))), expected);
        // The second and third requests join the first one's list. The single count line after
        // this shows one scan for all three; the list of all albums also has three ids but adds no
        // such line.
        QCOMPARE(log.lines().filter(QStringLiteral("shares the list")).size(), 2);
        QCOMPARE(log.lines().filter(QStringLiteral("[AlbumService] _getAssetIdList count: 3")).size(), 1);

        // Its scan has begun: the next one reads the store again.
        db.insert(asset(text("A"), text("x4"), text("/p/4")));
        QVERIFY(answer(routes.idList, request(QStringLiteral("/assetIdList"), album)).contains("\"x4\""));
        // The total is now two: one scan for the three shared requests and one for the request
        // that came after it.
        QCOMPARE(log.lines().filter(QStringLiteral("[AlbumService] _getAssetIdList count: ")).size(), 2);
    }

    void logsEachStep()
    {
        test::LogCapture log;
        answer(routes_->idList, request(QStringLiteral("/assetIdList"), R"({"albumName":"Camera","page":1})"));
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral(R"([AssetIdListApi] _handleRequest payload: {"albumName":"Camera","page":1})"));
        QCOMPARE(lines[1], QStringLiteral("[AssetIdListApi] _handleRequest Camera"));
        // Counts records with an id, before repeated ids are merged: x1, x2 and x1 again make 3,
        // though the answer lists two.
        QCOMPARE(lines[2], QStringLiteral("[AlbumService] _getAssetIdList count: 3"));
        // The time taken varies from run to run, so only the shape of the line is compared.
        QVERIFY(QRegularExpression(QStringLiteral("^\\[AssetIdListApi\\] get asset id and path list cost: \\d+$"))
                    .match(lines[3])
                    .hasMatch());

        log.clear();
        answer(routes_->idList, request(QStringLiteral("/assetIdList"), R"({"page":"x"})"));
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(log.lines()[1].startsWith(QStringLiteral("[AssetIdListApi] _handleRequest error ")));

        log.clear();
        answer(routes_->idList, request(QStringLiteral("/assetIdList"), R"({"isAll":true})"));
        // A missing name is logged as the word null, and the request goes no further even with
        // isAll set.
        QCOMPARE(log.lines().last(), QStringLiteral("[AssetIdListApi] _handleRequest null"));

        log.clear();
        // The answers are dropped on purpose: each of these requests must leave exactly one line,
        // in this order.
        answer(routes_->info, request(QStringLiteral("/assetInfo"), "-"));
        answer(routes_->info, request(QStringLiteral("/assetInfo"), R"({"id":""})"));
        answer(routes_->info, request(QStringLiteral("/assetInfo"), R"({"id":"x2"})"));
        QCOMPARE(log.lines(), (QStringList{QStringLiteral("[AssetInfoApi] _handleFileRequest map is null"),
                                           QStringLiteral("[AssetInfoApi] _handleFileRequest id is null"),
                                           QStringLiteral("[AlbumService] getDbAssetById for asset x2")}));
    }

    void failingSummaryAnswersAnError()
    {
        test::StoreFixture db;
        // The only record of album B has no id, so there is nothing to use as its cover. That
        // fails the whole summary, album A included, whereas Camera in the shared store has a
        // record without an id but others with one.
        db.insertAll({asset(text("A"), text("a")), asset(text("B"), std::nullopt)});
        Routes routes(db.database());
        test::LogCapture log;
        QCOMPARE(answer(routes.albums, request(QStringLiteral("/assetInfos"), "-")),
                 QByteArray(R"({"result":"error: album summary failed"})"));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines()[0].startsWith(QStringLiteral("[AlbumService] _handleRequest error: ")));
    }

    void storeThatCannotOpenAnswersErrors()
    {
        QTemporaryDir dir;
        // A plain file takes the path where the store should be, so it cannot be opened. Building
        // the database object and the handlers still succeeds; the failure shows in each request's
        // answer.
        QFile blocker(dir.filePath(QStringLiteral("store")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        MyDataBase db(blocker.fileName());
        Routes routes(db);
        QCOMPARE(answer(routes.albums, request(QStringLiteral("/assetInfos"), "-")),
                 QByteArray(R"({"result":"error: album summary failed"})"));
        QCOMPARE(answer(routes.idList, request(QStringLiteral("/assetIdList"), R"({"albumName":""})")),
                 QByteArray(R"({"result":"error: asset id list failed"})"));
        QCOMPARE(answer(routes.info, request(QStringLiteral("/assetInfo"), R"({"id":"x"})")),
                 QByteArray(R"({"result":"error: asset info failed"})"));
    }

    // The list of all albums fails in its scan, before a byte of it is ready:
    // the phone still gets the error answer, not a cut connection.
    void allAlbumsListFailingBeforeItsFirstBytesAnswersAnError()
    {
        test::StoreFixture db;
        db.insertAll({asset(text("A"), text("a"))});
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("answers")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        AlbumCatalogue service(db.database());
        AssetIdListApi idList(service, blocker.fileName() + QStringLiteral("/below"));
        QCOMPARE(answer(idList, request(QStringLiteral("/assetIdList"), R"({"albumName":"","isAll":true})")),
                 QByteArray(R"({"result":"error: asset id list failed"})"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below must
// stay, because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCatalogueApi)
#include "test_catalogue_api.moc"
