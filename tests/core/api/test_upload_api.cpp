#include "../database/store_fixture.h"
#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "core/api/api_file.h"
#include "core/upload/upload_file_name.h"
#include "core/storage/backup_folder_check.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"
#include "log_capture.h"
#include "upload_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Waits, on a thread without an event loop, until `folder` holds `count`
// entries; woken by the folder's own changes. False after `timeout`.
bool awaitEntries(const QString &folder, qsizetype count, std::chrono::milliseconds timeout)
{
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return false;
    // Watched before the first look, so that no change can fall between.
    const bool watched = ::inotify_add_watch(watch, QFile::encodeName(folder).constData(),
                                             IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) >= 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = false;
    while (watched && !(found = entries(folder).size() == count)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            break;
        pollfd changed{watch, POLLIN, 0};
        if (::poll(&changed, 1, int(left.count())) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    ::close(watch);
    return found;
}

} // namespace

class TestUploadApi : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> documents_;
    // The server is given this store's database, so the store has to outlive it; a test that
    // replaces server_ can go on using db_.
    std::unique_ptr<test::StoreFixture> db_;
    std::unique_ptr<UploadServer> server_;

    QString folder() const { return server_->folder; }
    QString stored(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    // Reads only the album "Camera", the one UploadForm::photo() puts its uploads in, as the
    // logged fields in the first test show.
    std::vector<database::Asset> records()
    {
        return await(db_->store().assets().byAlbumName(QStringLiteral("Camera")));
    }

private slots:
    void init()
    {
        // The folder and the store come first because the server is built from both.
        documents_.emplace();
        db_ = std::make_unique<test::StoreFixture>();
        server_ = std::make_unique<UploadServer>(documents_->path(), db_->database());
        // The tests use http without checking it, so a server that did not come up has to stop the
        // test here.
        QVERIFY(server_->http);
    }
    void cleanup()
    {
        // The reverse of init(): the server stops before the store and the folder it works with go
        // away.
        server_.reset();
        db_.reset();
        documents_.reset();
    }

    void storesFileAndRecordBeforeAnswering()
    {
        test::LogCapture log;
        // The size is 3 * 1048576 + 17 = 3145745, the number expected in the "upload length" log
        // line below.
        const QByteArray content = bytes(3 * 1024 * 1024 + 17, 1);
        const QByteArray request = UploadForm::photo("IMG_1.JPG", content).request(true);
        // The catalogue question goes out on the same connection as soon as
        // the upload is answered, as a phone does.
        const QByteArray list = "POST /assetIdList HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"albumName\":\"\"}";
        // Both requests go out together, so the catalogue question is already waiting while the
        // upload is handled. Its answer can list A-1 only if the record was stored by then.
        const QList<RawResponse> answers = server_->http->exchange(request + list, 2);
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].body, QByteArray(R"({"result":"success","id":"A-1"})"));
        QCOMPARE(answers[0].header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        const QString path = stored(QStringLiteral("IMG_1.JPG"));
        QCOMPARE(answers[1].body, QByteArray(R"({"albumName":"","curPage":null,"totalPage":null,)"
                                             R"("assetIdList":["A-1"],"savedPathList":[")") +
                                      path.toUtf8() + "\"]}");

        QCOMPARE(entries(folder()), QStringList{QStringLiteral("IMG_1.JPG")});
        QVERIFY(readFile(path) == content);
        const auto assets = records();
        QCOMPARE(assets.size(), std::size_t(1));
        database::Asset expected;
        // The store assigns the id, so it is taken from the record itself. All other fields are
        // compared, including those left at their defaults here.
        expected.id = assets[0].id;
        expected.savedPath = path;
        expected.assetId = QStringLiteral("A-1");
        expected.title = QStringLiteral("IMG_1.JPG");
        expected.albumName = QStringLiteral("Camera");
        expected.mimeType = QStringLiteral("image/jpeg");
        expected.createdTime = 1700000000000;
        expected.modifiedTime = 1700000001000;
        QCOMPARE(assets[0], expected);
        // The commit callback ran once, with the final path and not that of a temporary file.
        QCOMPARE(server_->committed, QStringList{path});

        // Other parts log as well, so only this handler's lines are compared, in order: "done" has
        // to come after the length.
        const QStringList lines = log.lines().filter(QStringLiteral("[UploadApi]"));
        QCOMPARE(lines, (QStringList{
                            QStringLiteral("[UploadApi] snapshot state: waiting"),
                            QStringLiteral("[UploadApi] read map: {assetId: A-1, title: IMG_1.JPG, albumName: Camera, "
                                           "mimeType: image/jpeg, createdTime: 1700000000000, modifiedTime: "
                                           "1700000001000}"),
                            QStringLiteral("[UploadApi] upload length: 3145745"),
                            QStringLiteral("[UploadApi] snapshot state: done"),
                        }));
    }

    // A page in the phone's browser shares the phone's address (and so its
    // trust): what a browser marks as sent for a page is refused before its
    // body, and leaves no file and no record.
    void webPagesAreRefusedBeforeTheBody_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("Origin") << QByteArray("Origin: https://ads.example\r\n");
        QTest::newRow("Origin: null") << QByteArray("Origin: null\r\n");
        QTest::newRow("Sec-Fetch-Site") << QByteArray("Sec-Fetch-Site: cross-site\r\n");
        QTest::newRow("Sec-Fetch-Site, lower case, with Sec-Fetch-Mode")
            << QByteArray("sec-fetch-mode: no-cors\r\nsec-fetch-site: same-origin\r\n");
    }
    void webPagesAreRefusedBeforeTheBody()
    {
        QFETCH(QByteArray, header);
        const QByteArray request = UploadForm::photo("planted.jpg", bytes(16 * 1024, 3)).request();
        const qsizetype afterRequestLine = request.indexOf("\r\n") + 2;
        const QList<RawResponse> answers =
            server_->http->exchange(request.left(afterRequestLine) + header + request.mid(afterRequestLine));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].status, 403);
        QCOMPARE(answers[0].body, QByteArray());
        QCOMPARE(entries(folder()), QStringList());
        QCOMPARE(records().size(), std::size_t(0));
        QVERIFY(server_->committed.isEmpty());
        // The same upload without the mark is the phone's.
        QCOMPARE(server_->send(UploadForm::photo("planted.jpg", bytes(16 * 1024, 3))),
                 QByteArray(R"({"result":"success","id":"A-1"})"));
    }

    // What fetch outside a browser sends (Node, Deno, Bun) is no page's mark.
    void clientsThatOnlyLookLikeBrowsersAreServed_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("Node fetch") << QByteArray("sec-fetch-mode: cors\r\nuser-agent: node\r\naccept: */*\r\n"
                                                  "accept-language: *\r\n");
        QTest::newRow("a browser's User-Agent")
            << QByteArray("User-Agent: Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile Safari/537.36\r\n");
    }
    void clientsThatOnlyLookLikeBrowsersAreServed()
    {
        QFETCH(QByteArray, header);
        const QByteArray request = UploadForm::photo("fetched.jpg", bytes(16 * 1024, 4)).request();
        const qsizetype afterRequestLine = request.indexOf("\r\n") + 2;
        const QList<RawResponse> answers =
            server_->http->exchange(request.left(afterRequestLine) + header + request.mid(afterRequestLine));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].status, 200);
        QCOMPARE(answers[0].body, QByteArray(R"({"result":"success","id":"A-1"})"));
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("fetched.jpg")});
    }

    // What each kind of request is answered, and what it leaves in the
    // folder (which holds "v.jpg" beforehand) and the store.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("recordCount");
        const QByteArray content = "new bytes";
        // The lists are in the order entries() returns them: "v (2).jpg" comes before "v.jpg"
        // because a space sorts before a dot.
        const QStringList untouched{QStringLiteral("v.jpg")};
        const QStringList added{QStringLiteral("v (2).jpg"), QStringLiteral("v.jpg")};
        const auto row = [&](const char *name, const UploadForm &form, const QByteArray &answer,
                             const QStringList &files,
                             int count) { QTest::newRow(name) << form.request() << answer << files << count; };

        // A missing assetId is answered as null and an empty one as "", so the two must be kept
        // apart all the way to the answer. Both uploads are stored.
        row("without assetId: stored, id null", UploadForm::photo("v.jpg", content).without("assetId"),
            R"({"result":"success","id":null})", added, 1);
        row("empty assetId", UploadForm::photo("v.jpg", content).without("assetId").text("assetId", ""),
            R"({"result":"success","id":""})", added, 1);
        // The smallest and the largest signed 64-bit values are accepted, the latter with a
        // leading plus sign.
        row("negative and extreme times",
            UploadForm::photo("v.jpg", content)
                .without("createdTime")
                .without("modifiedTime")
                .text("createdTime", "-9223372036854775808")
                .text("modifiedTime", "+9223372036854775807"),
            R"({"result":"success","id":"A-1"})", added, 1);
        // A success with an empty id does not mean that something was stored: without a file part
        // there is no file, no record and no commit.
        row("no file part", UploadForm::photo("v.jpg", content).without("file"), R"({"result":"success","id":""})",
            untouched, 0);
        // A part counts as a file by its Content-Type, not by its name, so this one ends like the
        // row above.
        row("file part without Content-Type is a field",
            UploadForm::photo("v.jpg", content)
                .without("file")
                .raw("Content-Disposition: form-data; name=\"file\"\r\n\r\nx"),
            R"({"result":"success","id":""})", untouched, 0);
        // Each of these times is refused as a whole upload. 9223372036854775808 is one more than a
        // signed 64-bit number can hold. The last value consists of digits in Unicode but not in
        // ASCII.
        for (const auto &[name, value] :
             {std::pair{"createdTime missing", QByteArray()}, std::pair{"createdTime fraction", QByteArray("12.5")},
              std::pair{"createdTime with space", QByteArray(" 12")},
              std::pair{"createdTime hexadecimal", QByteArray("0x1f")}, std::pair{"createdTime empty", QByteArray("")},
              std::pair{"createdTime beyond 64 bits", QByteArray("9223372036854775808")},
              std::pair{"createdTime Arabic-Indic digits", QByteArray("\xd9\xa1\xd9\xa2")}}) {
            UploadForm form = UploadForm::photo("v.jpg", content).without("createdTime");
            // A null array means that the field is left out, while QByteArray("") is empty but not
            // null and sends the field with no text.
            if (!value.isNull())
                form.text("createdTime", value);
            row(name, form, kFail, untouched, 0);
        }
        row("modifiedTime missing", UploadForm::photo("v.jpg", content).without("modifiedTime"), kFail, untouched, 0);
        // The digit itself would be valid; the Content-Type is what makes the part something other
        // than a text field.
        row("a field that is not text",
            UploadForm::photo("v.jpg", content)
                .without("createdTime")
                .raw("Content-Disposition: form-data; name=\"createdTime\"\r\nContent-Type: "
                     "application/octet-stream\r\n\r\n1"),
            kFail, untouched, 0);
        row("part without Content-Disposition", UploadForm::photo("v.jpg", content).raw("X-Other: 1\r\n\r\nx"), kFail,
            untouched, 0);
        // Refused (415) before the body is read: the route reads multipart only.
        QTest::newRow("JSON body") << QByteArray("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                                 "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
                                   << QByteArray() << untouched << 0;
        // Treated like a form without a file: success, empty id, nothing stored.
        QTest::newRow("GET without body")
            << QByteArray("GET /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            << QByteArray(R"({"result":"success","id":""})") << untouched << 0;
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, files);
        QFETCH(int, recordCount);
        // The folder has to exist before v.jpg is written. Its content differs from that of the
        // uploads, so a stored one gets the name "v (2).jpg".
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(writeFile(stored(QStringLiteral("v.jpg")), "earlier"));

        // value(0) gives an empty response when none came back, where indexing an empty list would
        // be out of range.
        QCOMPARE(server_->http->exchange(request).value(0).body, answer);
        QCOMPARE(entries(folder()), files);
        QCOMPARE(readFile(stored(QStringLiteral("v.jpg"))), QByteArray("earlier"));
        QCOMPARE(int(records().size()), recordCount);
        // The commit callback runs once for each record and not at all for an upload that was
        // refused or had no file.
        QCOMPARE(server_->committed.size(), recordCount);
    }

    // Which name an upload gets beside the files already in the folder.
    void naming_data()
    {
        QTest::addColumn<QStringList>("existing"); // "name=content"
        QTest::addColumn<QByteArray>("sentName");  // null: no filename parameter
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QStringList>("files");

        const auto row = [](const char *name, const QStringList &existing, const QByteArray &sent, const char *storedAs,
                            const QStringList &files) {
            QTest::newRow(name) << existing << sent << QString::fromUtf8(storedAs) << files;
        };
        row("free name", {}, "IMG_1.JPG", "IMG_1.JPG", {"IMG_1.JPG"});
        row("taken by other content", {"a.jpg=other"}, "a.jpg", "a (2).jpg", {"a (2).jpg", "a.jpg"});
        row("first two taken", {"a.jpg=other", "a (2).jpg=more"}, "a.jpg", "a (3).jpg",
            {"a (2).jpg", "a (3).jpg", "a.jpg"});
        row("same size, other bytes", {"a.jpg=NEW"}, "a.jpg", "a (2).jpg", {"a (2).jpg", "a.jpg"});
        row("same content is kept once", {"a.jpg=new"}, "a.jpg", "a.jpg", {"a.jpg"});
        row("same content under a later name", {"a.jpg=other", "a (2).jpg=new"}, "a.jpg", "a (2).jpg",
            {"a (2).jpg", "a.jpg"});
        row("name without extension", {"README=other"}, "README", "README (2)", {"README", "README (2)"});
        row("hidden file", {".hidden=other"}, ".hidden", ".hidden (2)", {".hidden", ".hidden (2)"});
        row("a folder of that name", {"a.jpg/"}, "a.jpg", "a (2).jpg", {"a (2).jpg", "a.jpg"});
        row("no filename", {}, QByteArray(), "1.jpg", {"1.jpg"});
        row("folder parts", {}, "DCIM/Camera/x.jpg", "x.jpg", {"x.jpg"});
        row("parent folders, backslashes", {}, "..\\\\..\\\\evil.jpg", "evil.jpg", {"evil.jpg"});
        row("only a parent folder", {}, "../..", "1.jpg", {"1.jpg"});
        row("characters Windows forbids", {}, "a<b>c:d|e?f*.jpg", "a_b_c_d_e_f_.jpg", {"a_b_c_d_e_f_.jpg"});
        row("our temporary name", {}, ".ombrix-upload-1f.part", "_ombrix-upload-1f.part", {"_ombrix-upload-1f.part"});
        // Where damaged copies are moved aside: a file of that name would keep them where they lie.
        row("the damaged copies' folder", {}, ".damaged", "_damaged", {"_damaged"});
        row("the damaged copies' folder, other case", {}, ".DAMAGED", "_DAMAGED", {"_DAMAGED"});
        row("Unicode", {}, "照片 ü.HEIC", "照片 ü.HEIC", {"照片 ü.HEIC"});
        // Stored as sent, joiners included; an override would make it read as another name.
        row("right to left", {}, "هاتف أحمد 2.jpg", "هاتف أحمد 2.jpg", {"هاتف أحمد 2.jpg"});
        row("emoji sequence, Persian ZWNJ", {}, "👨\u200d👩\u200d👧 می\u200cخواهم.jpg",
            "👨\u200d👩\u200d👧 می\u200cخواهم.jpg", {"👨\u200d👩\u200d👧 می\u200cخواهم.jpg"});
        row("direction override", {}, "photo\u202egpj.exe", "photogpj.exe", {"photogpj.exe"});
    }
    void naming()
    {
        QFETCH(QStringList, existing);
        QFETCH(QByteArray, sentName);
        QFETCH(QString, storedName);
        QFETCH(QStringList, files);
        QVERIFY(QDir().mkpath(folder()));
        for (const QString &entry : existing) {
            if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir(folder()).mkdir(entry.chopped(1)));
            else
                QVERIFY(writeFile(stored(entry.section(QLatin1Char('='), 0, 0)),
                                  entry.section(QLatin1Char('='), 1).toUtf8()));
        }
        UploadForm form = UploadForm::photo("x", "new").without("file");
        form.file(sentName.isNull() ? QByteArray() : "; filename=\"" + sentName + "\"", "new");

        QCOMPARE(server_->send(form), QByteArray(R"({"result":"success","id":"A-1"})"));
        QCOMPARE(entries(folder()), files);
        QCOMPARE(readFile(stored(storedName)), QByteArray("new"));
        for (const QString &entry : existing) {
            if (!entry.endsWith(QLatin1Char('/')))
                QCOMPARE(readFile(stored(entry.section(QLatin1Char('='), 0, 0))),
                         entry.section(QLatin1Char('='), 1).toUtf8());
        }
        const auto assets = records();
        QCOMPARE(assets.size(), std::size_t(1));
        QCOMPARE(assets[0].savedPath, stored(storedName));
    }

    // The link's target holds the same bytes as the upload. A comparison that followed the link
    // would find equal content and record a.jpg, a name whose file lies outside the backup folder.
    // The upload has to become a regular file under the next name instead.
    void symbolicLinkIsNeverTakenForTheUpload()
    {
        QVERIFY(QDir().mkpath(folder()));
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath(QStringLiteral("secret")), "new"));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret")), stored(QStringLiteral("a.jpg"))));

        QCOMPARE(server_->send(UploadForm::photo("a.jpg", "new")), QByteArray(R"({"result":"success","id":"A-1"})"));
        QCOMPARE(records().at(0).savedPath, stored(QStringLiteral("a (2).jpg")));
        QVERIFY(!QFileInfo(stored(QStringLiteral("a (2).jpg"))).isSymLink());
    }

    // The names the phone can send, reduced to one the folder can hold.
    void fileNameFromPhone_data()
    {
        QTest::addColumn<std::optional<QString>>("sent");
        QTest::addColumn<QString>("name");
        const auto row = [](const char *label, std::optional<QString> sent, const QString &name) {
            QTest::newRow(label) << sent << name;
        };
        row("absent", std::nullopt, QStringLiteral("1.jpg"));
        row("empty", QString(), QStringLiteral("1.jpg"));
        row("dot", QStringLiteral("."), QStringLiteral("1.jpg"));
        row("dot dot", QStringLiteral(".."), QStringLiteral("1.jpg"));
        row("trailing slash", QStringLiteral("DCIM/"), QStringLiteral("1.jpg"));
        row("mixed separators", QStringLiteral("C:\\Users/x\\IMG.jpg"), QStringLiteral("IMG.jpg"));
        row("NUL and controls",
            QStringLiteral("a") + QChar(0) + QStringLiteral("b\tc\x7f") + QChar(0x85) + QStringLiteral(".jpg"),
            QStringLiteral("a_b_c__.jpg"));
        row("hidden file kept", QStringLiteral(".jpg"), QStringLiteral(".jpg"));
        // Dropped before the name is judged: what is left is a parent folder.
        row("direction controls around dot dot", QStringLiteral("DCIM/\u202e.\u2066.\u2069"), QStringLiteral("1.jpg"));
        row("isolates and embeddings", QStringLiteral("\u2068a\u202ab\u202c\u2069.jpg"), QStringLiteral("ab.jpg"));
        // Read back from UTF-8, a leading byte order mark would vanish from the name.
        row("byte order mark", QStringLiteral("DCIM/") + QChar(0xfeff) + QStringLiteral("x.jpg"),
            QStringLiteral("_x.jpg"));
        row("temporary name, any case", QStringLiteral(".OMBRIX-upload-x.Part"),
            QStringLiteral("_OMBRIX-upload-x.Part"));
        row("case and extension kept", QStringLiteral("Img.JPEG"), QStringLiteral("Img.JPEG"));
        const QString longStem = QString(200, QChar(0x00e9)); // 400 bytes in UTF-8
        row("long name keeps its extension", longStem + QStringLiteral(".jpeg"),
            QString(125, QChar(0x00e9)) + QStringLiteral(".jpeg"));
        const QString emoji = QString::fromUtf8("\xf0\x9f\x93\xb7"); // 4 bytes, two UTF-16 units
        QString emojis;
        for (int i = 0; i < 70; ++i)
            emojis += emoji;
        QString fitted;
        for (int i = 0; i < 62; ++i)
            fitted += emoji;
        row("never splits a character", emojis + QStringLiteral(".mp4"), fitted + QStringLiteral(".mp4"));
    }
    void fileNameFromPhone()
    {
        QFETCH(std::optional<QString>, sent);
        QFETCH(QString, name);
        const QString result = UploadFileName::fromPhone(sent);
        QCOMPARE(result, name);
        QVERIFY(result.toUtf8().size() <= UploadFileName::kMaxBytes);
        // A numbered name stays within the limit too.
        QVERIFY(UploadFileName::candidate(result, 1234).toUtf8().size() <= UploadFileName::kMaxBytes);
        if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
            QVERIFY(UploadFileName::candidate(result, 1234).endsWith(name.mid(dot)));
    }

    void droppedUploadLeavesEverythingAsItWas()
    {
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(writeFile(stored(QStringLiteral("v.mp4")), "earlier"));
        const QByteArray request = UploadForm::photo("v.mp4", bytes(8 * 1024 * 1024, 2)).request();
        bool streaming = false;
        QVERIFY(server_->http->withSocket([&](int fd) {
            RawHttp::sendAll(fd, request.constData(), request.size() / 2);
            // The temporary file exists while the body streams in.
            streaming = awaitEntries(folder(), 2, std::chrono::seconds(10));
        }));
        QVERIFY(streaming);
        QTRY_COMPARE(entries(folder()), QStringList{QStringLiteral("v.mp4")});
        QCOMPARE(readFile(stored(QStringLiteral("v.mp4"))), QByteArray("earlier"));
        QCOMPARE(records().size(), std::size_t(0));
        QVERIFY(server_->committed.isEmpty());
    }

    void parallelUploadsOfOneNameGetTheirOwnNames()
    {
        const QByteArray first = bytes(2 * 1024 * 1024, 3);
        const QByteArray second = bytes(2 * 1024 * 1024, 4);
        const QByteArray a = UploadForm::photo("same.jpg", first).request();
        const QByteArray b = UploadForm::photo("same.jpg", second).request();
        QList<RawResponse> answers;
        QVERIFY(server_->http->withSocket([&](int fd) {
            // A second connection of its own, since two uploads on one connection would be handled
            // one after the other.
            const int other = connectLoopback(server_->transport->port());
            // Both bodies are in flight before either is complete.
            RawHttp::sendAll(fd, a.constData(), a.size() - 10);
            RawHttp::sendAll(other, b.constData(), b.size() - 10);
            RawHttp::sendAll(fd, a.constData() + a.size() - 10, 10);
            RawHttp::sendAll(other, b.constData() + b.size() - 10, 10);
            answers = RawHttp::readResponses(fd, 1) + RawHttp::readResponses(other, 1);
            ::close(other);
        }));
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].body, QByteArray(R"({"result":"success","id":"A-1"})"));
        // The same assetId does not merge the two: both are answered alike, and two records with
        // different paths follow.
        QCOMPARE(answers[1].body, answers[0].body);
        QCOMPARE(entries(folder()), (QStringList{QStringLiteral("same (2).jpg"), QStringLiteral("same.jpg")}));
        const QByteArray one = readFile(stored(QStringLiteral("same.jpg")));
        const QByteArray two = readFile(stored(QStringLiteral("same (2).jpg")));
        // Which upload finishes first is open, so either may hold the plain name, as long as both
        // contents are there whole.
        QVERIFY((one == first && two == second) || (one == second && two == first));
        const auto assets = records();
        QCOMPARE(assets.size(), std::size_t(2));
        QVERIFY(assets[0].savedPath != assets[1].savedPath);
    }

    void recordNotStoredRemovesTheNewFileOnly()
    {
        // A store whose folder is a file never opens.
        QVERIFY(writeFile(documents_->filePath(QStringLiteral("not-a-folder")), "x"));
        // The store's path leads through a regular file, so its folder cannot be made. The upload
        // gets as far as placing the file and fails at the record.
        database::MyDataBase broken(documents_->filePath(QStringLiteral("not-a-folder/store")));
        server_.reset();
        server_ = std::make_unique<UploadServer>(documents_->path(), broken);
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(writeFile(stored(QStringLiteral("same.jpg")), "same"));

        QCOMPARE(server_->send(UploadForm::photo("new.jpg", "new")), kFail);
        // This upload has the content of the file already there, so it would be stored as that
        // file. Undoing it must not delete a file that the upload did not create; only new.jpg
        // goes.
        QCOMPARE(server_->send(UploadForm::photo("same.jpg", "same")), kFail);
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("same.jpg")});
        QCOMPARE(readFile(stored(QStringLiteral("same.jpg"))), QByteArray("same"));
        QVERIFY(server_->committed.isEmpty());
        // The server uses broken, a local that is destroyed when this function returns, so it has
        // to go now and not in cleanup().
        server_.reset();
    }

    void withoutDocumentsFolderUploadsFail()
    {
        server_.reset();
        // With an empty documents path, simply appending the folder name would give "/Ombrix
        // Desktop" at the root of the file system. The last check makes sure that nothing was
        // created there.
        server_ = std::make_unique<UploadServer>(QString(), db_->database());
        QCOMPARE(server_->send(UploadForm::photo("a.jpg", "new")), kFail);
        QCOMPARE(records().size(), std::size_t(0));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/Ombrix Desktop")));
    }

    // Every temporary upload file an earlier run left goes, however recent
    // its time stamp; this run's own are told by name.
    void leftoverTemporaryFilesAreRemovedAtStart()
    {
        // A folder apart from the fixture's, so that only the UploadApi built below cleans it.
        const QString folder = documents_->filePath(QStringLiteral("other/Ombrix Desktop"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
        // Only the first two names fit the temporary pattern. The others each miss it in one way:
        // no digits, capital letters, no leading dot, something after ".part", an underscore, an
        // ordinary photo, or a place in a subfolder.
        const QStringList old{
            QStringLiteral(".ombrix-upload-0.part"),    QStringLiteral(".ombrix-upload-9f3c2a7d1e4b6c80.part"),
            QStringLiteral(".ombrix-upload-.part"),     QStringLiteral(".ombrix-upload-AB.part"),
            QStringLiteral("ombrix-upload-1.part"),     QStringLiteral(".ombrix-upload-1.part.jpg"),
            QStringLiteral("_ombrix-upload-1f.part"),   QStringLiteral("photo.jpg"),
            QStringLiteral("sub/.ombrix-upload-2.part")};
        for (const QString &name : old) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
        }
        // A killed run's file, written a moment ago, and one this run is writing.
        QVERIFY(writeFile(folder + QStringLiteral("/.ombrix-upload-abd.part"), "killed run"));
        const QString ours = QStringLiteral(".ombrix-upload-abc.part");
        // The name has to be reserved before the handler is built, since the clean-up it starts
        // spares a matching file only if this run has claimed its name.
        QVERIFY(http::TempFile::reserveName(ours));
        QVERIFY(writeFile(folder + QLatin1Char('/') + ours, "streaming"));

        UploadApi upload(folder, db_->database());
        // The removal runs in the background and reports through a future, which is waited for
        // with the event loop running, for at most 10 seconds.
        QFuture<int> removed = upload.leftoversRemoved();
        QVERIFY(QTest::qWaitFor([&] { return removed.isFinished(); }, 10000));
        // Released before the comparisons, since a failing one returns from the function and would
        // leave the name reserved for later tests.
        http::TempFile::releaseName(ours);
        // The three are "-0", the one with sixteen digits, and "-abd" from the killed run. The
        // reserved "-abc" is still there in the list below.
        QCOMPARE(removed.result(), 3);
        QCOMPARE(
            entries(folder),
            (QStringList{QStringLiteral(".ombrix-upload-.part"), QStringLiteral(".ombrix-upload-1.part.jpg"),
                         QStringLiteral(".ombrix-upload-AB.part"), ours, QStringLiteral("_ombrix-upload-1f.part"),
                         QStringLiteral("ombrix-upload-1.part"), QStringLiteral("photo.jpg"), QStringLiteral("sub")}));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sub/.ombrix-upload-2.part")));
    }

    // Run inside a mount namespace with a 4 MiB tmpfs as the documents
    // folder: an upload too large for it fails and leaves nothing, the server
    // goes on, and the next upload that fits is stored.
    void fullDiskFailsOneUploadOnly()
    {
        // The test runs twice. Without the variable it starts its own program again inside a new
        // namespace and judges the result; with it, the code after the block does the real work on
        // the small disk.
        const QByteArray inside = qgetenv("OMBRIX_TEST_SMALL_DISK");
        if (inside.isEmpty()) {
            QTemporaryDir mountPoint;
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            // The first "sh" after the script becomes $0, the mount point $1 and this program $2.
            // Exit code 77 tells the parent that the mount failed, and exec makes the program's
            // own exit code the one the parent sees.
            child.start(QStringLiteral("unshare"),
                        {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("mount -t tmpfs -o size=4m tmpfs \"$1\" || exit 77; "
                                        "OMBRIX_TEST_SMALL_DISK=\"$1\" exec \"$2\" fullDiskFailsOneUploadOnly"),
                         QStringLiteral("sh"), mountPoint.path(), QCoreApplication::applicationFilePath()});
            if (!child.waitForStarted())
                QSKIP("unshare(1) is not available: the full-disk case needs a small file system of its own");
            QVERIFY(child.waitForFinished(120000));
            const QByteArray output = child.readAll();
            // Being unable to make the small disk says nothing about uploads, so it skips the test
            // instead of failing it.
            if (child.exitCode() == 77 || output.contains("unshare failed"))
                QSKIP("no mount namespace with a tmpfs can be made here: " + output.trimmed());
            // Exit code 0 is not enough, since a skipped or empty run also ends with it; the PASS
            // line shows that the case really ran in the child.
            QVERIFY2(child.exitCode() == 0 && output.contains("PASS   : TestUploadApi::fullDiskFailsOneUploadOnly()"),
                     output.constData());
            return;
        }
        server_.reset();
        // Only the upload folder moves to the small disk. The store is the one init() made, so the
        // failure comes from writing the file.
        server_ = std::make_unique<UploadServer>(QString::fromLocal8Bit(inside), db_->database());
        test::LogCapture log;
        // 6 MiB cannot fit into 4 MiB, so the write fails partway, after part of the body is
        // already on the disk.
        QCOMPARE(server_->send(UploadForm::photo("big.mp4", bytes(6 * 1024 * 1024, 5))), kFail);
        QCOMPARE(entries(folder()), QStringList());
        QVERIFY(!log.lines().filter(QStringLiteral("No space left on device")).isEmpty());
        // 2 MiB fit only if the space taken by the failed upload was given back, so this also
        // checks the clean-up.
        const QByteArray fits = bytes(2 * 1024 * 1024, 6);
        QCOMPARE(server_->send(UploadForm::photo("small.mp4", fits)), QByteArray(R"({"result":"success","id":"A-1"})"));
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("small.mp4")});
        QVERIFY(readFile(stored(QStringLiteral("small.mp4"))) == fits);
    }

    // Other work runs on the global pool: with every one of its
    // threads taken, an upload is still placed and answered, since placing
    // runs on a pool of its own.
    void uploadIsAnsweredWhileTheGlobalPoolIsBusy()
    {
        QThreadPool *global = QThreadPool::globalInstance();
        QVERIFY(&server_->upload.placementPool() != global);
        QSemaphore release;
        std::atomic<int> blockersDone = 0;
        // One blocking task per thread fills the pool, so anything else queued there would have to
        // wait.
        const int threads = global->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            // Bounded, so that a placement waiting for the pool would show as
            // a blocker that gave up, not as a hang.
            global->start([&] {
                release.tryAcquire(1, 60000);
                ++blockersDone;
            });
        }
        const QByteArray answer = server_->send(UploadForm::photo("IMG_1.JPG", bytes(3 * 1024 * 1024, 2)));
        // Read before the release: 0 means that every blocker was still waiting when the answer
        // came. Had the upload needed this pool, it could have gone on only after a blocker gave
        // up after 60 seconds, and the count would be above 0.
        const int doneBeforeTheAnswer = blockersDone;
        // The blockers refer to locals of this function, so they are released and waited for
        // before the checks, which return early on failure.
        release.release(threads);
        global->waitForDone();
        QCOMPARE(answer, QByteArray(R"({"result":"success","id":"A-1"})"));
        QCOMPARE(doneBeforeTheAnswer, 0);
    }

    // A new backup folder takes the next upload; what is stored in the old
    // one stays there and stays downloadable. With month folders on, an
    // upload lands in the month the phone says it was taken. A chosen folder
    // that is gone (its drive away, an empty mount point at its path) takes
    // nothing and serves nothing until it is back, and is not made again.
    void uploadsFollowTheChosenFolder()
    {
        const QString first = documents_->filePath(QStringLiteral("Ombrix Desktop"));
        const QString second = documents_->filePath(QStringLiteral("Drive/Photos"));
        QVERIFY(QDir().mkpath(second));
        const QString thumbnails = documents_->filePath(QStringLiteral("Thumbnails/"));
        StorageUtils preferences(documents_->path());
        BackupLocation location(first, thumbnails);
        QStringList committed;
        UploadApi upload(location, db_->database(),
                         [&](const QString &path, const QHostAddress &) { committed << path; });
        AlbumCatalogue catalogue(db_->database());
        StoredFiles files(db_->database(),
                          {first, [&] { return location.knownFolders(); },
                           [&](const QString &folder) { return location.markAndCheckFolder(folder); }});
        FileApi file(files, catalogue);
        http::Router router;
        router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                    [&] { return location.markUploadFolder().value_or(QString()); }});
        http::Route download;
        download.path = QStringLiteral("/file");
        download.handler = &file;
        download.body = http::BodyPolicy::none();
        router.add(download);
        http::HttpTransport transport(router);
        QString error;
        QVERIFY2(transport.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        RawHttp client(transport.port());
        const auto send = [&](const QByteArray &name, const QByteArray &id, const QByteArray &created) {
            const UploadForm form = UploadForm::photo(name, "bytes of " + name)
                                        .without("assetId")
                                        .without("createdTime")
                                        .without("modifiedTime")
                                        .text("assetId", id)
                                        .text("createdTime", created)
                                        .text("modifiedTime", created);
            return client.exchange(form.request()).value(0).body;
        };
        const auto fetch = [&](const QByteArray &id) {
            return client.exchange("GET /file?id=" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                .value(0)
                .body;
        };

        QCOMPARE(send("a.jpg", "A", "1700000000000"), QByteArray(R"({"result":"success","id":"A"})"));
        const BackupFolderCheck::Checked checked = BackupFolderCheck::createAndMark(second, thumbnails);
        QVERIFY(checked.folder);
        location.choose(*checked.folder, checked.markerId, preferences);
        location.setSortByDate(true, preferences);
        // 14 November 2023 in UTC; November in every zone within a day's hour of it.
        QCOMPARE(send("b.jpg", "B", "1700000000000"), QByteArray(R"({"result":"success","id":"B"})"));
        QCOMPARE(send("c.jpg", "C", "0"), QByteArray(R"({"result":"success","id":"C"})"));
        const QString month = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM"));
        const QStringList expected{first + QStringLiteral("/a.jpg"), second + QStringLiteral("/2023/11/b.jpg"),
                                   second + QLatin1Char('/') + month + QStringLiteral("/c.jpg")};
        QCOMPARE(committed, expected);
        for (const QString &path : expected)
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QVERIFY(!entries(second).contains(QStringLiteral("b.jpg"))); // only month folders
        QCOMPARE(fetch("A"), QByteArray("bytes of a.jpg"));
        QCOMPARE(fetch("B"), QByteArray("bytes of b.jpg"));

        const QString drive = documents_->filePath(QStringLiteral("Drive"));
        QVERIFY(QDir().rename(drive, drive + QStringLiteral(".away"))); // unplugged
        QCOMPARE(send("d.jpg", "D", "1700000000000"), kFail);
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(QDir().mkpath(second)); // the mount point left behind
        QCOMPARE(send("d.jpg", "D", "1700000000000"), kFail);
        QCOMPARE(QDir(second).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(committed.size(), 3);
        QCOMPARE(fetch("A"), QByteArray("bytes of a.jpg"));
        QCOMPARE(fetch("B"), QByteArray(R"({"result":"error: path null or empty"})"));

        QVERIFY(QDir(drive).removeRecursively());
        QVERIFY(QDir().rename(drive + QStringLiteral(".away"), drive)); // back
        QCOMPARE(send("d.jpg", "D", "1700000000000"), QByteArray(R"({"result":"success","id":"D"})"));
        QCOMPARE(committed.size(), 4);
        QCOMPARE(fetch("B"), QByteArray("bytes of b.jpg"));
    }
};

QTEST_GUILESS_MAIN(TestUploadApi)
#include "test_upload_api.moc"
