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
using ombrix::test::openSockets;
using ombrix::test::RawHttp;
using ombrix::test::RawResponse;
using ombrix::test::socketInode;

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
        QSet<quint64> ours = openSockets();
        for (const char *source : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"})
            strangers << connectFrom(source, transport.port());
        QVERIFY(!strangers.contains(-1));
        for (int fd : strangers)
            ours.insert(socketInode(fd));
        // They are accepted before the phone comes: the server's ends of
        // their connections are open. One accept at a time, each admitted
        // before the next is taken, so the phone comes after all four.
        QTRY_COMPARE((openSockets() - ours).size(), 4);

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

    // An unpaired client that is only eager gets every answer: a hundred
    // requests in a row on one connection, then fifty within a second over
    // every route and method, then fifty on connections of their own. A flood is told 429 first, then closed
    // unanswered, and let in again once it has waited. The limiter's clock
    // stands still unless the test moves it, so the counts are exact.
    void aStrangerIsAnsweredUntilItFloods()
    {
        std::atomic<std::int64_t> elapsedMs = 0;
        HttpTransport transport(router, TransportLimits{}, &access, [&elapsedMs] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsedMs.load()));
        });
        QString error;
        QVERIFY(transport.listen(QHostAddress::LocalHost, 0, &error));
        const auto statuses = [](const QList<RawResponse> &answers) {
            QList<int> seen;
            for (const RawResponse &answer : answers)
                seen << answer.status;
            return seen;
        };
        const auto repeated = [](const QByteArray &request, int times) {
            QByteArray all;
            for (int i = 0; i < times; ++i)
                all += request;
            return all;
        };

        QCOMPARE(statuses(exchangeFrom("127.0.0.2", transport.port(), repeated(kPing, 100), 100)),
                 QList<int>(100, 200));

        elapsedMs += 2500;
        QByteArray tour;
        for (const char *method : {"GET", "POST", "PUT", "DELETE", "OPTIONS"})
            for (const char *path : {"/ping", "/ping?x=1", "/upload", "/nowhere", "/upload/"})
                tour += QByteArray(method) + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int connection = 0; connection < 2; ++connection) {
            const QList<int> seen = statuses(exchangeFrom("127.0.0.2", transport.port(), tour, 25));
            QCOMPARE(seen.size(), 25);
            QVERIFY(!seen.contains(429));
        }

        // Fifty at once, each on a connection of its own, as fetch in Node
        // and the clients of Go and Java send requests together.
        elapsedMs += 2500;
        QList<int> together;
        offLoop([&] {
            QList<int> fds;
            for (int i = 0; i < 50; ++i)
                fds << connectFrom("127.0.0.2", transport.port());
            for (int fd : fds)
                if (fd >= 0)
                    RawHttp::sendAll(fd, kPing.constData(), kPing.size());
            for (int fd : fds) {
                if (fd < 0)
                    continue;
                together << statuses(RawHttp::readResponses(fd, 1));
                ::close(fd);
            }
        });
        QCOMPARE(together, QList<int>(50, 200));

        const int callsBefore = ping.calls;
        const QList<RawResponse> flood = exchangeFrom("127.0.0.2", transport.port(), repeated(kPing, 1000), 1000);
        QCOMPARE(statuses(flood), QList<int>(20, 200) + QList<int>(100, 429)); // and then closed
        QCOMPARE(flood.last().header("Retry-After"), QByteArray("1"));
        QCOMPARE(ping.calls, callsBefore + 20);
        // Its new connections are reset at once; other addresses are not held back.
        QCOMPARE(exchangeFrom("127.0.0.2", transport.port(), kPing, 1).size(), 0);
        QCOMPARE(statuses(exchangeFrom("127.0.0.3", transport.port(), kPing, 1)), QList<int>{200});

        // Refused, a request's small body is passed over and the connection
        // carries the next one.
        QCOMPARE(exchangeFrom("127.0.0.4", transport.port(), repeated(kPing, 120), 120).size(), 120);
        const QByteArray post = "POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: 2\r\n\r\n{}";
        QCOMPARE(statuses(exchangeFrom("127.0.0.4", transport.port(), post + kPing, 2)), (QList<int>{429, 429}));

        // A paired phone has no such bound.
        access.trusted << QHostAddress(QStringLiteral("127.0.0.2"));
        QCOMPARE(statuses(exchangeFrom("127.0.0.2", transport.port(), repeated(kPing, 150), 150)),
                 QList<int>(150, 200));
        access.trusted.clear();
        // A stranger that waited as it was told is answered again.
        elapsedMs += 1000;
        QCOMPARE(statuses(exchangeFrom("127.0.0.2", transport.port(), kPing, 1)), QList<int>{200});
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
