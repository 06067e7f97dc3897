#include "../album/jpeg_fixture.h"
#include "../database/store_fixture.h"
#include "core/album/stored_files.h"
#include "core/album/album_catalogue.h"
#include "core/album/thumbnail_service.h"
#include "core/api/api_file.h"
#include "core/api/api_placeholder.h"
#include "core/api/api_thumbnail.h"
#include "core/api/http_server.h"
#include "log_capture.h"
#include "raw_http.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Sent with status 200, so only the body tells a refused lookup from a file.
const QByteArray kErrorBody = R"({"result":"error: path null or empty"})";

// The sides are unequal, 37 by 23, so a thumbnail with width and height swapped would fail the
// size check in answers().
QByteArray pngPicture()
{
    QImage image(37, 23, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The two download routes served over loopback, over a backup folder that
// holds a few stored files.
struct Server {
    QTemporaryDir documents;
    StoreFixture store;
    QString backup = documents.path() + QStringLiteral("/Ombrix Desktop");
    AlbumCatalogue catalogue{store.database()};
    StoredFiles files{store.database(), {backup}};
    ThumbnailService thumbnails{files, documents.path() + QStringLiteral("/Amber Lens/Thumbnails/")};
    std::unique_ptr<HttpServer> server;
    QHash<QString, QByteArray> stored; // file name -> bytes

    Server()
    {
        QDir().mkpath(backup);
        add("p1", "IMG_1.JPG", makeJpeg(320, 240, TJSAMP_420, 95, exifWithOrientation(6)));
        add("png", "shot.png", pngPicture());
        add("mov", "CLIP.MOV",
            QByteArray("\0\0\0\x14"
                       "ftypqt  ",
                       12) +
                QByteArray(100000, 'v'));
        add("mp4", "clip.mp4",
            QByteArray("\0\0\0\x18"
                       "ftypmp42",
                       12) +
                QByteArray(200000, 'm'));
        add("gone", "gone.jpg", makeJpeg(8, 8, TJSAMP_420));
        QFile::remove(backup + QStringLiteral("/gone.jpg"));
        store.insert(asset(text("Camera"), text("outside"), text("/etc/passwd")));
        store.insert(asset(text("Camera"), text("nopath"), std::nullopt));
        store.insert(asset(text("Camera"), text("empty"), text("")));

        HttpServerConfig config;
        config.port = 0;
        server = std::make_unique<HttpServer>(
            []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("127.0.0.1")}; },
            [this] {
                ApiHandlers h;
                h.file = std::make_unique<FileApi>(files, catalogue);
                h.thumbnailFile = std::make_unique<ThumbnailFileApi>(thumbnails);
                for (auto *slot :
                     {&h.ping, &h.connect, &h.upload, &h.post, &h.assetIdList, &h.assetInfo, &h.albumsNameCountCoverId})
                    *slot = std::make_unique<PlaceholderApi>();
                return h;
            },
            config);
        server->startServer();
    }

    // Keeps disk, map and store in step: the same bytes are written and remembered, and the
    // record's path is the one written to. The file is flushed when it goes out of scope at the
    // end.
    void add(const char *id, const char *name, const QByteArray &bytes)
    {
        const QString path = backup + QLatin1Char('/') + QString::fromUtf8(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        stored.insert(QString::fromUtf8(name), bytes);
        store.insert(asset(text("Camera"), QString::fromUtf8(id), path));
    }
};

} // namespace

class TestDownloadApi : public QObject {
    Q_OBJECT

    std::unique_ptr<Server> server_;

private slots:
    void initTestCase()
    {
        // The start finishes in the event loop, which QTRY_VERIFY keeps running while it waits; a
        // plain check right after the constructor could come too early.
        server_ = std::make_unique<Server>();
        QTRY_VERIFY(server_->server->isServing());
    }
    void cleanupTestCase() { server_.reset(); }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("expect"); // "error", "404", "file:<name>" exact bytes, "jpeg:<name>" re-encoded
        QTest::addColumn<QByteArray>("contentType");
        const auto row = [](const char *name, const char *method, const char *target, const char *expect,
                            const char *type) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(target) << QString::fromUtf8(expect)
                                << QByteArray(type);
        };
        const char *json = "application/json; charset=UTF-8";
        row("file: the stored bytes", "GET", "/file?id=p1", "file:IMG_1.JPG", "image/jpeg");
        row("file: a video", "GET", "/file?id=mov", "file:CLIP.MOV", "video/quicktime");
        row("file: no query", "GET", "/file", "error", json);
        row("file: empty id", "GET", "/file?id=", "error", json);
        row("file: unknown id", "GET", "/file?id=unknown", "error", json);
        row("file: no savedPath", "GET", "/file?id=nopath", "error", json);
        row("file: empty savedPath", "GET", "/file?id=empty", "error", json);
        row("file: outside the backup folder", "GET", "/file?id=outside", "error", json);
        // The only GET row that expects 404. The thumbnail route answers the same id with the
        // error body and status 200.
        row("file: deleted from the backup folder", "GET", "/file?id=gone", "404", "");
        row("file: POST", "POST", "/file?id=p1", "404", "");
        row("thumbnail: JPEG", "GET", "/getThumbnailFile?id=p1", "jpeg:IMG_1.JPG", "image/jpeg");
        // The type follows the stored file's extension while the body is a JPEG: the row expects
        // "image/png", and answers() looks for the JPEG start bytes.
        row("thumbnail: PNG keeps its extension", "GET", "/getThumbnailFile?id=png", "jpeg:shot.png", "image/png");
        row("thumbnail: .MOV sent whole", "GET", "/getThumbnailFile?id=mov", "file:CLIP.MOV", "video/quicktime");
        row("thumbnail: another video sent whole", "GET", "/getThumbnailFile?id=mp4", "file:clip.mp4", "video/mp4");
        row("thumbnail: no query", "GET", "/getThumbnailFile", "error", json);
        row("thumbnail: unknown id", "GET", "/getThumbnailFile?id=unknown", "error", json);
        row("thumbnail: no savedPath", "GET", "/getThumbnailFile?id=nopath", "error", json);
        row("thumbnail: outside the backup folder", "GET", "/getThumbnailFile?id=outside", "error", json);
        row("thumbnail: source deleted", "GET", "/getThumbnailFile?id=gone", "error", json);
        row("thumbnail: POST", "POST", "/getThumbnailFile?id=p1", "404", "");
    }
    void answers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, expect);
        QFETCH(QByteArray, contentType);
        RawHttp http(server_->server->port());
        const RawResponse response = method == "GET" ? http.get(target) : http.post(target, "application/json", "{}");

        // Returns before the header checks, so the empty content type in the 404 rows is not
        // compared with anything.
        if (expect == QLatin1String("404")) {
            QCOMPARE(response.status, 404);
            QCOMPARE(response.body, QByteArray());
            return;
        }
        QCOMPARE(response.status, 200);
        QCOMPARE(response.header("Content-Type"), contentType);
        QCOMPARE(response.header("Content-Length").toLongLong(), response.body.size());
        if (expect == QLatin1String("error")) {
            QCOMPARE(response.body, kErrorBody);
        } else if (expect.startsWith(QLatin1String("file:"))) {
            // Both prefixes, "file:" and "jpeg:", are five characters long, so mid(5) leaves the
            // name: "file:CLIP.MOV" gives "CLIP.MOV".
            QCOMPARE(response.body, server_->stored.value(expect.mid(5)));
        } else {
            // Re-encoded bytes cannot be compared with the stored ones, so this checks the JPEG
            // start marker and that the size is the source's, 37 by 23 for shot.png.
            const QImage source = QImage::fromData(server_->stored.value(expect.mid(5)));
            QVERIFY(response.body.startsWith("\xFF\xD8\xFF"));
            const JpegHeader header = jpegHeader(response.body);
            QCOMPARE(header.width, source.width());
            QCOMPARE(header.height, source.height());
        }
    }

    // A video is sent from where it is: no link or copy of it in the
    // thumbnails folder, which may lie on another disk.
    void videoThumbnailAddsNothing()
    {
        RawHttp http(server_->server->port());
        QCOMPARE(http.get("/getThumbnailFile?id=mp4").body, server_->stored.value(QStringLiteral("clip.mp4")));
        // Hidden and System are asked for so that a dot file or a dangling link would be listed
        // too.
        const QStringList kept = QDir(server_->documents.path() + QStringLiteral("/Amber Lens/Thumbnails"))
                                     .entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(kept.filter(QStringLiteral("clip")), QStringList());
    }

    void logsTheSteps()
    {
        LogCapture log;
        RawHttp http(server_->server->port());
        QCOMPARE(http.get("/file").body, kErrorBody);
        QCOMPARE(log.lines(), (QStringList{
                                  QStringLiteral("[FileApi] start _handleFileRequest"),
                                  QStringLiteral("[FileApi] _handleFileRequest parma id null"),
                                  QStringLiteral("[FileApi] _handleFileRequest id is null"),
                                  QStringLiteral("[FileApi] file api path: null"),
                              }));
        // Cleared between requests so that each check sees the lines of one request.
        log.clear();
        // The handler logs the path with links resolved, so the expected one is resolved as well;
        // a temporary folder reached through a link would differ otherwise.
        const QString stored = QFileInfo(server_->backup + QStringLiteral("/IMG_1.JPG")).canonicalFilePath();
        QCOMPARE(http.get("/file?id=p1").status, 200);
        QVERIFY(log.contains(QStringLiteral("FileApi"), QStringLiteral("_handleFileRequest parma id p1")));
        QVERIFY(log.contains(QStringLiteral("FileApi"), QStringLiteral("file api path: ") + stored));

        log.clear();
        // An id that is present but empty is logged as nothing after "id ", while the missing one
        // above is logged as "null". Both get the same body.
        QCOMPARE(http.get("/getThumbnailFile?id=").body, kErrorBody);
        QCOMPARE(log.lines(), (QStringList{
                                  QStringLiteral("[ThumbnailFileApi] start _handleFileRequest"),
                                  QStringLiteral("[ThumbnailFileApi] _handleFileRequest parma id "),
                                  QStringLiteral("[ThumbnailFileApi] _handleFileRequest id is null"),
                              }));
    }
};

QTEST_GUILESS_MAIN(TestDownloadApi)
#include "test_download_api.moc"
