// A disk that stops answering holds only the uploads going to it: a ping and
// a download from another folder are answered while an upload waits on its
// folder check, its free-space question or a write, and the upload ends
// cleanly once the disk answers, in success or with an error.
#include "../database/store_fixture.h"
#include "core/upload/upload_space_gate.h"
#include "failing_disk.h"
#include "upload_fixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace ombrix;
using namespace ombrix::test;

namespace {

class PingHandler : public http::RouteHandler {
public:
    QCoro::Task<http::HttpResponse> build(http::HttpRequest) override
    {
        co_return http::HttpResponse::json({{"result", "success"}});
    }
};

class FileHandler : public http::RouteHandler {
public:
    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override
    {
        co_return http::HttpResponse::file(request.parameter(QStringLiteral("path")).value_or(QString()));
    }
};

// Where the upload waits.
enum class Stall { FolderCheck, FreeSpace, Write, WriteThenError };

// A call that waits until the test lets it go.
struct Parking {
    QSemaphore parked;
    QSemaphore letGo;
    void park()
    {
        parked.release();
        letGo.acquire();
    }
};

} // namespace

class TestUploadStalls : public QObject {
    Q_OBJECT
private slots:
    void otherRequestsDoNotWaitForAStalledDisk_data()
    {
        QTest::addColumn<Stall>("stall");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray stored = R"({"result":"success","id":"A-1"})";
        QTest::newRow("the folder check") << Stall::FolderCheck << stored;
        QTest::newRow("the free-space question") << Stall::FreeSpace << stored;
        QTest::newRow("a write") << Stall::Write << stored;
        QTest::newRow("a write that fails when the disk answers") << Stall::WriteThenError << kFail;
    }
    void otherRequestsDoNotWaitForAStalledDisk()
    {
        QFETCH(Stall, stall);
        QFETCH(QByteArray, answer);

        QTemporaryDir documents;
        QTemporaryDir elsewhere; // an earlier backup folder on another disk
        const QByteArray photo = bytes(2 * 1024 * 1024, 5);
        const QString photoPath = elsewhere.path() + QStringLiteral("/IMG_0001.JPG");
        QVERIFY(writeFile(photoPath, photo));
        const QString folder = documents.path() + QStringLiteral("/Ombrix Desktop");

        FailingDisk disk;
        Parking gateCall;
        if (stall == Stall::Write || stall == Stall::WriteThenError)
            disk.holdAt(FailingDisk::Write, 1);
        if (stall == Stall::WriteThenError)
            disk.failAt(FailingDisk::Write, 1, EIO);
        UploadSpaceGate gate(
            [&] {
                if (stall == Stall::FolderCheck)
                    gateCall.park();
                return std::optional(folder);
            },
            nullptr, {}, {},
            [&](const QString &) {
                if (stall == Stall::FreeSpace)
                    gateCall.park();
                return std::optional<std::uint64_t>(1ull << 40);
            });
        StoreFixture db;
        UploadApi upload(folder, db.database());
        PingHandler ping;
        FileHandler file;
        http::Router router;
        router.add({QStringLiteral("/ping"), http::MethodRule::Any, &ping, {}});
        router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                    http::fixedFolder(folder), false, nullptr, &gate});
        router.add({QStringLiteral("/file"), http::MethodRule::GetOnly, &file, http::BodyPolicy::none()});
        http::HttpTransport transport(router);
        QString error;
        QVERIFY2(transport.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        RawHttp http(transport.port());

        std::atomic<bool> done = false;
        QByteArray uploaded;
        std::thread phone([&] {
            const int fd = connectLoopback(transport.port());
            const QByteArray request = UploadForm::photo("IMG_0002.JPG", bytes(1024 * 1024, 6)).request();
            if (RawHttp::sendAll(fd, request.constData(), request.size()))
                uploaded = RawHttp::readResponses(fd, 1).value(0).body;
            ::close(fd);
            done = true;
        });
        // Whatever happens below, the disk answers before the transport goes.
        const auto answerDisk = qScopeGuard([&] {
            disk.letGo.release();
            gateCall.letGo.release();
            (void)QTest::qWaitFor([&] { return done.load(); }, 30000);
            phone.join();
        });
        QSemaphore &parked = stall == Stall::Write || stall == Stall::WriteThenError ? disk.held : gateCall.parked;
        QVERIFY(QTest::qWaitFor([&] { return parked.tryAcquire(); }, 10000));

        QElapsedTimer clock;
        clock.start();
        const RawResponse pong = http.get("/ping");
        const qint64 pingMs = clock.restart();
        const RawResponse download = http.get("/file?path=" + QUrl::toPercentEncoding(photoPath));
        const qint64 downloadMs = clock.elapsed();
        qInfo("while the upload waits: ping answered in %lld ms, a 2 MiB download in %lld ms", pingMs, downloadMs);
        QCOMPARE(pong.status, 200);
        QVERIFY(download.body == photo);
        QVERIFY(!done);
        // Generous against a loaded machine: a blocked I/O thread would hold
        // both until the disk answers, which it does not before the check.
        QVERIFY(pingMs < 1000);
        QVERIFY(downloadMs < 1000);

        disk.letGo.release();
        gateCall.letGo.release();
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QCOMPARE(uploaded, answer);
        const QStringList expected = answer == kFail ? QStringList() : QStringList{QStringLiteral("IMG_0002.JPG")};
        QTRY_COMPARE(entries(folder), expected);
    }

    // The server moves to a new address while an upload waits on a stalled
    // disk (a network share on the network that went away): stopping the
    // old transport neither waits for the disk nor keeps its port, and the
    // upload ends, leaving nothing, once the disk answers.
    void stoppingDoesNotWaitForAStalledDisk()
    {
        QTemporaryDir documents;
        const QString folder = documents.path() + QStringLiteral("/Ombrix Desktop");
        FailingDisk disk;
        disk.holdAt(FailingDisk::Write, 1);
        StoreFixture db;
        UploadApi upload(folder, db.database());
        http::Router router;
        router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                    http::fixedFolder(folder)});
        auto transport = std::make_unique<http::HttpTransport>(router);
        QString error;
        QVERIFY2(transport->listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        const quint16 port = transport->port();

        std::atomic<bool> done = false;
        QList<RawResponse> answers;
        std::thread phone([&] {
            const int fd = connectLoopback(port);
            const QByteArray request = UploadForm::photo("IMG_0003.JPG", bytes(3 * 1024 * 1024, 7)).request();
            RawHttp::sendAll(fd, request.constData(), request.size());
            answers = RawHttp::readResponses(fd, 1);
            ::close(fd);
            done = true;
        });
        const auto answerDisk = qScopeGuard([&] {
            disk.letGo.release();
            (void)QTest::qWaitFor([&] { return done.load(); }, 30000);
            phone.join();
        });
        QVERIFY(QTest::qWaitFor([&] { return disk.held.tryAcquire(); }, 10000));

        QElapsedTimer clock;
        clock.start();
        transport->stop();
        const qint64 stopMs = clock.elapsed();
        qInfo("stopped in %lld ms while a write waits on the disk", stopMs);
        QVERIFY(stopMs < 1000);
        QVERIFY(!transport->retired());
        // The port is free for the transport of the next address.
        http::HttpTransport next(router);
        QVERIFY2(next.listen(QHostAddress::LocalHost, port, &error), qPrintable(error));

        disk.letGo.release();
        QTRY_VERIFY_WITH_TIMEOUT(transport->retired(), 10000);
        transport.reset();
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(answers.isEmpty()); // cut off, never answered "success"
        QTRY_COMPARE(entries(folder), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUploadStalls)
#include "test_upload_stalls.moc"
