#include "core/api/http_server.h"
#include "core/http/media_types.h"
#include "core/http/router.h"

#include <QTest>

#include <stdexcept>

using namespace ombrix;
using namespace ombrix::http;

namespace {

// The tests here compare `name` and do not run build(), which exists because RouteHandler requires
// it.
class NamedHandler : public RouteHandler {
public:
    explicit NamedHandler(QString name)
        : name(std::move(name))
    {
    }
    QCoro::Task<HttpResponse> build(HttpRequest) override { co_return HttpResponse::withStatus(200); }
    QString name;
};

// Fills each handler that the route table refers to. The names are labels for the expectations
// below and need not equal the path: the one called "albums" is reached through /assetInfos.
ApiHandlers namedHandlers()
{
    ApiHandlers h;
    h.ping = std::make_unique<NamedHandler>(QStringLiteral("ping"));
    h.connect = std::make_unique<NamedHandler>(QStringLiteral("connect"));
    h.upload = std::make_unique<NamedHandler>(QStringLiteral("upload"));
    h.file = std::make_unique<NamedHandler>(QStringLiteral("file"));
    h.thumbnailFile = std::make_unique<NamedHandler>(QStringLiteral("thumbnail"));
    h.post = std::make_unique<NamedHandler>(QStringLiteral("post"));
    h.assetIdList = std::make_unique<NamedHandler>(QStringLiteral("assetIdList"));
    h.assetInfo = std::make_unique<NamedHandler>(QStringLiteral("assetInfo"));
    h.albumsNameCountCoverId = std::make_unique<NamedHandler>(QStringLiteral("albums"));
    return h;
}

} // namespace

class TestRouter : public QObject {
    Q_OBJECT
private slots:
    // Paths match as a whole and by letter case, with one trailing slash forgiven but not two.
    // Methods ignore case, as the row with "get" shows. The two file routes take GET alone, so
    // HEAD finds nothing there.
    void matchesPathAndMethod_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("handler"); // empty: no route

        QTest::newRow("ping") << QByteArray("POST") << QStringLiteral("/ping") << QStringLiteral("ping");
        QTest::newRow("trailing slash") << QByteArray("GET") << QStringLiteral("/ping/") << QStringLiteral("ping");
        QTest::newRow("two slashes") << QByteArray("GET") << QStringLiteral("/ping//") << QString();
        QTest::newRow("capitals") << QByteArray("GET") << QStringLiteral("/PING") << QString();
        QTest::newRow("further segment") << QByteArray("GET") << QStringLiteral("/ping/x") << QString();
        QTest::newRow("prefix only") << QByteArray("GET") << QStringLiteral("/pin") << QString();
        QTest::newRow("options any route")
            << QByteArray("OPTIONS") << QStringLiteral("/connect") << QStringLiteral("connect");
        QTest::newRow("GET upload") << QByteArray("GET") << QStringLiteral("/upload") << QStringLiteral("upload");
        QTest::newRow("GET file") << QByteArray("GET") << QStringLiteral("/file") << QStringLiteral("file");
        QTest::newRow("get file lower case") << QByteArray("get") << QStringLiteral("/file/") << QStringLiteral("file");
        QTest::newRow("POST file") << QByteArray("POST") << QStringLiteral("/file") << QString();
        QTest::newRow("HEAD file") << QByteArray("HEAD") << QStringLiteral("/file") << QString();
        QTest::newRow("HEAD thumbnail") << QByteArray("HEAD") << QStringLiteral("/getThumbnailFile") << QString();
        // The two paths differ by one letter and lead to different handlers, so a match by prefix
        // would answer one with the other.
        QTest::newRow("assetInfos is the album summary")
            << QByteArray("POST") << QStringLiteral("/assetInfos") << QStringLiteral("albums");
        QTest::newRow("assetInfo") << QByteArray("POST") << QStringLiteral("/assetInfo") << QStringLiteral("assetInfo");
        QTest::newRow("root") << QByteArray("GET") << QStringLiteral("/") << QString();
    }
    void matchesPathAndMethod()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, handler);
        // The routes point to handlers owned by this object, so it is declared before the router
        // and outlives it.
        const ApiHandlers handlers = namedHandlers();
        const Router router = HttpServer::buildRouter(handlers, QStringLiteral("/backup"));
        const Route *route = router.match(method, path);
        if (handler.isEmpty()) {
            QVERIFY(!route);
        } else {
            QVERIFY(route);
            // The cast holds because namedHandlers() creates nothing but NamedHandler objects.
            QCOMPARE(static_cast<NamedHandler *>(route->handler)->name, handler);
        }
    }

    // Pins the complete list in its order, so adding, renaming or moving a route means changing
    // this test as well.
    void routeTableOrderAndUploadFolder()
    {
        const ApiHandlers handlers = namedHandlers();
        const Router router = HttpServer::buildRouter(handlers, QStringLiteral("/backup"));
        QStringList paths;
        for (const Route &route : router.routes())
            paths << route.path;
        // The outer parentheses keep the commas inside the braces from being read as further
        // arguments of the QCOMPARE macro.
        QCOMPARE(paths, (QStringList{"/ping", "/connect", "/upload", "/file", "/getThumbnailFile", "/post",
                                     "/assetIdList", "/assetInfo", "/assetInfos"}));
        // fileFolder is a function called at the time of use, so the route yields the folder on
        // demand instead of storing a plain string.
        QCOMPARE(router.match("POST", u"/upload")->fileFolder(), QStringLiteral("/backup"));
    }

    // A route without its handler is refused when the table is built, not
    // found when a request arrives; a slot left empty answers as unavailable.
    void noRouteIsWithoutAHandler()
    {
        Router router;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, router.add(Route{QStringLiteral("/ping")}));
        QVERIFY(router.routes().empty());
        const Router built = HttpServer::buildRouter(ApiHandlers{}, QStringLiteral("/backup"));
        for (const Route &route : built.routes())
            QVERIFY(route.handler);
    }

    // The text after the last dot decides, whatever its letter case: "a.png.gif" is image/gif. An
    // unknown extension and a missing one both give no type.
    void mediaTypeByLowerCaseExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("jpg") << QStringLiteral("/a/IMG_1.jpg") << QByteArray("image/jpeg");
        QTest::newRow("JPEG capitals") << QStringLiteral("/a/IMG_1.JPEG") << QByteArray("image/jpeg");
        QTest::newRow("png") << QStringLiteral("x.png") << QByteArray("image/png");
        QTest::newRow("mp4") << QStringLiteral("clip.MP4") << QByteArray("video/mp4");
        QTest::newRow("mov") << QStringLiteral("clip.MOV") << QByteArray("video/quicktime");
        QTest::newRow("last dot wins") << QStringLiteral("a.png.gif") << QByteArray("image/gif");
        QTest::newRow("unknown") << QStringLiteral("a.xyz") << QByteArray();
        QTest::newRow("none") << QStringLiteral("noext") << QByteArray();
    }
    void mediaTypeByLowerCaseExtension()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        // value_or turns "no type" into an empty array, which lets a single column hold both kinds
        // of expectation.
        QCOMPARE(mediaTypeForPath(path).value_or(QByteArray()), type);
    }
};

// Routing and media types need no event loop or window, so the plain console main() is enough.
QTEST_GUILESS_MAIN(TestRouter)
#include "test_router.moc"
