/*
 * Runs the HTTP server and parts of it against real sockets, and checks routing, body handling,
 * log lines and failed starts. The first and last tests start a whole HttpServer from an address
 * source and a handler factory, then wait for the event loop to bring it to a result. The echo
 * test puts one handler behind a bare Router and HttpTransport, and the body test asks the route
 * table directly without any network. LogCapture supplies what the responses cannot show, such as
 * why a start failed.
 */
#include "core/api/api_ping.h"
#include "core/api/api_placeholder.h"
#include "core/api/api_post.h"
#include "core/api/http_server.h"
#include "log_capture.h"
#include "raw_http.h"

#include <QTcpServer>
#include <QTest>

using namespace ombrix;
using ombrix::test::LogCapture;
using ombrix::test::RawHttp;

namespace {

// The list is captured by value, so the source still works after the argument is gone. Inside this
// non-mutable lambda the capture is const, so co_return copies it and a second call gets the same
// list.
HttpServer::LocalAddressSource addresses(QStringList list)
{
    return [list]() -> QCoro::Task<QStringList> { co_return list; };
}

} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT
private slots:
    void servesTheRouteTable()
    {
        LogCapture log;
        // The handler appends through a reference, so this vector is declared before the server
        // and outlives it.
        std::vector<std::optional<QString>> heartbeats;
        HttpServerConfig config;
        config.port = 0;
        HttpServer server(
            addresses({QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.7")}),
            [&] {
                ApiHandlers h;
                h.ping =
                    std::make_unique<PingApi>([&](const std::optional<QString> &uuid) { heartbeats.push_back(uuid); });
                h.post = std::make_unique<PostApi>();
                for (auto *slot : {&h.connect, &h.upload, &h.file, &h.thumbnailFile, &h.assetIdList, &h.assetInfo,
                                   &h.albumsNameCountCoverId})
                    *slot = std::make_unique<PlaceholderApi>();
                return h;
            },
            config);
        server.startServer();
        QTRY_VERIFY(server.isServing());
        QVERIFY(log.contains("HttpServer", "start server at 127.0.0.1}"));

        RawHttp http(server.port());
        const auto ping = http.post("/ping", "application/json", R"({"uuid":"phone-1"})");
        QCOMPARE(ping.status, 200);
        QCOMPARE(ping.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(ping.body, QByteArray(R"({"result":"ok"})"));
        // The trailing slash must reach the same route as "/ping". This request has no body, so
        // its heartbeat carries no UUID.
        QCOMPARE(http.get("/ping/").body, QByteArray(R"({"result":"ok"})"));
        // Valid JSON that is not an object still counts as a heartbeat, again without a UUID.
        QCOMPARE(http.post("/ping", "application/json", "[1]").body, QByteArray(R"({"result":"ok"})"));
        QCOMPARE(heartbeats.size(), size_t(3));
        QCOMPARE(heartbeats[0], QStringLiteral("phone-1"));
        // An empty optional keeps "no UUID given" apart from a UUID that is an empty string.
        QVERIFY(!heartbeats[1] && !heartbeats[2]);

        QCOMPARE(http.get("/assetIdList").body, QByteArray(R"({"result":"error: not available"})"));
        // Paths are matched with their case: "/ping" answers, "/Ping" is not found.
        QCOMPARE(http.get("/Ping").status, 404);
    }

    void echoRoute_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("answer");
        // The expected text of the log line; an empty string means that the row leaves the log
        // unchecked.
        QTest::addColumn<QString>("logged");
        // The two-byte é shows that the body is decoded as UTF-8 before it is logged.
        QTest::newRow("integer id") << QByteArray("application/json") << QByteArray(R"({"id":7,"x":"é"})")
                                    << QByteArray(R"({"api_id":7})") << QStringLiteral(R"(post map: {"id":7,"x":"é"})");
        QTest::newRow("null id") << QByteArray("application/json") << QByteArray(R"({"id":null})")
                                 << QByteArray(R"({"api_id":null})") << QStringLiteral(R"(post map: {"id":null})");
        // Just a JSON integer comes back as the id. The text "7" and the fraction 7.5 below are
        // answered with null rather than converted or rounded.
        QTest::newRow("text id") << QByteArray("application/json") << QByteArray(R"({"id":"7"})")
                                 << QByteArray(R"({"api_id":null})") << QString();
        QTest::newRow("fraction id") << QByteArray("application/json") << QByteArray(R"({"id":7.5})")
                                     << QByteArray(R"({"api_id":null})") << QString();
        // Form values have no number type, so id=7 arrives as text and is treated like the JSON
        // text "7".
        QTest::newRow("form id is text") << QByteArray("application/x-www-form-urlencoded") << QByteArray("id=7")
                                         << QByteArray(R"({"api_id":null})") << QString();
        // Without a Content-Type the same JSON that would give 7 is not parsed, and the handler
        // sees no map at all. A body that fails to parse ends the same way, still with status 200.
        QTest::newRow("no content type") << QByteArray() << QByteArray(R"({"id":7})")
                                         << QByteArray(R"({"api_id":null})") << QStringLiteral("post map: null");
        QTest::newRow("broken body") << QByteArray("application/json") << QByteArray("{")
                                     << QByteArray(R"({"api_id":null})") << QStringLiteral("post map: null");
    }
    void echoRoute()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);
        QFETCH(QString, logged);

        http::Router router;
        PostApi post;
        // The handler is passed by address, so post has to outlive the router and the transport.
        // The empty last field leaves the route's body rule at its default.
        router.add({QStringLiteral("/post"), http::MethodRule::Any, &post, {}});
        http::HttpTransport transport(router);
        QString error;
        QVERIFY(transport.listen(QHostAddress::LocalHost, 0, &error));
        LogCapture log;
        const auto response = RawHttp(transport.port()).post("/post", contentType, body);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, answer);
        if (!logged.isEmpty())
            QVERIFY2(log.contains("PostApi", logged), qPrintable(log.lines().join('\n')));
    }

    // Which bodies each route of the real table reads: only the upload takes
    // multipart (and a large body); the download routes read none.
    void routesSayWhatBodiesTheyRead_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reads"); // of json, form, multipart
        QTest::addColumn<bool>("large");
        // These six share one expectation, and the path serves as the row name, so a failure names
        // the route.
        for (const char *path : {"/ping", "/connect", "/post", "/assetIdList", "/assetInfo", "/assetInfos"})
            QTest::newRow(path) << QByteArray("POST") << QString::fromLatin1(path) << "json form" << false;
        QTest::newRow("/upload") << QByteArray("POST") << "/upload"
                                 << "multipart" << true;
        QTest::newRow("/file") << QByteArray("GET") << "/file"
                               << "" << false;
        QTest::newRow("/getThumbnailFile") << QByteArray("GET") << "/getThumbnailFile"
                                           << "" << false;
    }
    void routesSayWhatBodiesTheyRead()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, reads);
        QFETCH(bool, large);
        // The handler slots are left empty: the table can be built without them because this test
        // reads the routes and calls none.
        ApiHandlers none;
        const http::Router router = HttpServer::buildRouter(none, QStringLiteral("/backup"));
        const http::Route *route = router.match(method, path);
        // Stops the test before the pointer is used if the table has no such route.
        QVERIFY(route);
        // A substring test on the list of kinds: "json form" contains "json" and "form" but not
        // "multipart", and the empty string of the download routes contains none of them.
        QCOMPARE(route->body.accepts(http::BodyKind::Json), reads.contains("json"));
        QCOMPARE(route->body.accepts(http::BodyKind::Form), reads.contains("form"));
        QCOMPARE(route->body.accepts(http::BodyKind::Multipart), reads.contains("multipart"));
        QVERIFY(!route->body.accepts(http::BodyKind::Other));
        // The multipart limit must be above the small-body size for the upload and not above it
        // for the other routes.
        QCOMPARE(route->body.capFor(http::BodyKind::Multipart) > http::kSmallBodyBytes, large);
        QCOMPARE(route->fileFolder == nullptr, !large); // only the upload keeps file parts
    }

    void startFailuresLeaveNoServer()
    {
        LogCapture log;
        bool built = false;
        HttpServer noAddress(
            addresses({}),
            [&] {
                built = true;
                return ApiHandlers{};
            },
            HttpServerConfig{});
        noAddress.startServer();
        QTRY_VERIFY(log.lines().size() == 1);
        QVERIFY(!noAddress.isServing());
        // The handler factory must not run when there is no address to serve at.
        QVERIFY(!built);

        // Holds a port for the rest of the test. Port 0 lets the system choose a free one, which
        // the second server is then told to use.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        HttpServerConfig config;
        config.port = taken.serverPort();
        HttpServer busy(
            addresses({QStringLiteral("127.0.0.1")}), [] { return ApiHandlers{}; }, config);
        // Drops the line logged by the first server, so the count below starts from zero.
        log.clear();
        busy.startServer();
        // Waits for both lines before indexing the second, which gives the reason for the failure.
        QTRY_COMPARE(log.lines().size(), 2);
        QVERIFY(log.lines()[1].startsWith("[HttpServer] server not started: "));
        QVERIFY(!busy.isServing());
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "test_http_server.moc"
