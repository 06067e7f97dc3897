// The transport's admission under pressure, over real sockets from several
// loopback addresses: strangers make room for each other and for phones, a
// lapsed phone's address is let in, strangers' requests are paced.

#include "core/http/http_transport.h"
#include "core/http/route_handler.h"
#include "raw_http.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

using namespace ombrix::http;
using ombrix::test::connectFrom;
using ombrix::test::RawHttp;
using ombrix::test::RawResponse;

namespace {

class CountingHandler : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest) override
    {
        ++calls;
        co_return HttpResponse::json({{"result", "ok"}});
    }
    int calls = 0;
};

// Every route open; trust and priority as the test sets them.
class FakeAccess : public AccessPolicy {
public:
    bool admits(const QHostAddress &, const QString &) const override { return true; }
    bool isTrusted(const QHostAddress &peer) const override
    {
        const std::lock_guard lock(mutex);
        return trusted.contains(peer);
    }
    bool hasPriority(const QHostAddress &peer) const override
    {
        const std::lock_guard lock(mutex);
        return trusted.contains(peer) || priority.contains(peer);
    }
    mutable std::mutex mutex;
    QList<QHostAddress> trusted;
    QList<QHostAddress> priority;
};

// Whether the server has closed `fd` (waits up to `ms` for it to do so).
bool closedByServer(int fd, int ms = 3000)
{
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Runs `work` on a helper thread while the test's event loop serves the handlers.
void offLoop(const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    std::thread helper([&] {
        work();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    helper.join();
}

// Sends `request` from `source` and reads the answers until `expected` came or the server closed.
QList<RawResponse> exchangeFrom(const char *source, quint16 port, const QByteArray &request, int expected)
{
    QList<RawResponse> answers;
    offLoop([&] {
        const int fd = connectFrom(source, port);
        if (fd < 0)
            return;
        RawHttp::sendAll(fd, request.constData(), request.size());
        answers = RawHttp::readResponses(fd, expected);
        ::close(fd);
    });
    return answers;
}

const QByteArray kPing = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray kBoundary = "AdmissionB0undary";

} // namespace

class TestAdmission : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        uploads.emplace();
        router = Router();
        ping = CountingHandler();
        upload = CountingHandler();
        access.trusted.clear();
        access.priority.clear();
        router.add({QStringLiteral("/ping"), MethodRule::Any, &ping, {}});
        router.add(
            {QStringLiteral("/upload"), MethodRule::Any, &upload, BodyPolicy::upload(), fixedFolder(uploads->path())});
    }

    void aNewStrangerTakesAnUploadingStrangersPlaceAndNothingIsKept()
    {
        TransportLimits limits;
        limits.maxConnections = 1;
        limits.reservedForTrusted = 0;
        HttpTransport transport(router, limits, &access);
        QString error;
        QVERIFY(transport.listen(QHostAddress::LocalHost, 0, &error));

        // The only place holds an upload in the middle of its file part, past
        // the first chunk a disk route hands to its lane (so its file exists).
        const QByteArray part = "--" + kBoundary +
                                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"IMG.JPG\"\r\n"
                                "Content-Type: image/jpeg\r\n\r\n" +
                                QByteArray(1536 * 1024, 'x');
        const QByteArray head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                "boundary=" +
                                kBoundary + "\r\nContent-Length: " + QByteArray::number(4 * 1024 * 1024) + "\r\n\r\n";
        const int uploading = connectFrom("127.0.0.2", transport.port());
        QVERIFY(uploading >= 0);
        QVERIFY(RawHttp::sendAll(uploading, (head + part).constData(), (head + part).size()));
        QTRY_COMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // A newcomer gets it; the upload ends and leaves no file.
        const QList<RawResponse> answers = exchangeFrom("127.0.0.3", transport.port(), kPing, 1);
        QCOMPARE(answers.value(0).status, 200);
        bool closed = false;
        offLoop([&] { closed = closedByServer(uploading); });
        QVERIFY(closed);
        ::close(uploading);
        QTRY_COMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(upload.calls, 0);
    }

    void aLapsedPhonesAddressGetsInWhileStrangersHoldTheirShare()
    {
        TransportLimits limits;
        limits.maxConnections = 6;
        limits.reservedForTrusted = 2;
        limits.maxPerUntrustedAddress = 2;
        HttpTransport transport(router, limits, &access);
        QString error;
        QVERIFY(transport.listen(QHostAddress::LocalHost, 0, &error));
        access.priority << QHostAddress(QStringLiteral("127.0.0.9"));

        // Two strangers hold the strangers' four places, idle.
        QList<int> strangers;
        for (const char *source : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"})
            strangers << connectFrom(source, transport.port());
        QVERIFY(!strangers.contains(-1));
        QTest::qWait(100); // they are accepted before the phone comes

        // The lapsed phone takes the kept places without displacing anyone.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(exchangeFrom("127.0.0.9", transport.port(), kPing, 1).value(0).status, 200);
        int closedStrangers = 0;
        offLoop([&] {
            for (int fd : strangers)
                closedStrangers += closedByServer(fd, 100) ? 1 : 0;
        });
        QCOMPARE(closedStrangers, 0);

        // A new stranger gets in all the same, in the place of one of them.
        QCOMPARE(exchangeFrom("127.0.0.4", transport.port(), kPing, 1).value(0).status, 200);
        offLoop([&] {
            for (int fd : strangers)
                closedStrangers += closedByServer(fd, 100) ? 1 : 0;
        });
        QCOMPARE(closedStrangers, 1);
        for (int fd : strangers)
            ::close(fd);
    }

    void aStrangerPastItsRequestsIsClosed()
    {
        TransportLimits limits;
        limits.untrustedRequestsPerSecond = 0.1;
        limits.untrustedRequestBurst = 5;
        HttpTransport transport(router, limits, &access);
        QString error;
        QVERIFY(transport.listen(QHostAddress::LocalHost, 0, &error));

        QByteArray flood;
        for (int i = 0; i < 12; ++i)
            flood += kPing;
        QCOMPARE(exchangeFrom("127.0.0.2", transport.port(), flood, 12).size(), 5);
        // Another connection from the same address shares its allowance...
        QCOMPARE(exchangeFrom("127.0.0.2", transport.port(), flood, 12).size(), 0);
        // ...another address has its own, and a paired phone has no such bound.
        QCOMPARE(exchangeFrom("127.0.0.3", transport.port(), flood, 12).size(), 5);
        access.trusted << QHostAddress(QStringLiteral("127.0.0.2"));
        QCOMPARE(exchangeFrom("127.0.0.2", transport.port(), flood, 12).size(), 12);
        QCOMPARE(ping.calls, 22);
    }

private:
    std::optional<QTemporaryDir> uploads;
    Router router;
    CountingHandler ping;
    CountingHandler upload;
    FakeAccess access;
};

QTEST_GUILESS_MAIN(TestAdmission)
#include "test_admission.moc"
