// The server and the announcer follow the desktop's address as the network
// comes, changes and goes, driven by an address source the test sets. Runs
// in the private network namespace: it announces, and binds LAN addresses.
#include "../discovery/datagram_listener.h"
#include "../identity/await_task.h"
#include "../identity/fake_device_info_backend.h"
#include "core/api/api_ping.h"
#include "core/api/api_placeholder.h"
#include "core/api/http_server.h"
#include "core/discovery/broadcast_service.h"
#include "core/identity/device_info_utils.h"
#include "core/identity/local_address_watch.h"
#include "raw_http.h"
#include "test_env.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace ombrix;
using namespace std::chrono_literals;

namespace {

const QHostAddress group(QStringLiteral("224.0.0.251"));
constexpr quint16 serverPort = 8999;
constexpr const char *first = "198.51.100.2";
constexpr const char *second = "198.51.100.3";

bool ip(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

// The "ip" of the announcements heard since `from`, in order, without repeats.
QStringList announcedSince(const QList<test::ReceivedDatagram> &heard, qsizetype from)
{
    QStringList ips;
    for (qsizetype i = from; i < heard.size(); ++i) {
        if (heard[i].destination != group)
            continue;
        const QByteArray data = heard[i].data;
        const qsizetype start = data.indexOf("\"ip\":\"") + 6;
        const QString announced = QString::fromUtf8(data.mid(start, data.indexOf('"', start) - start));
        if (ips.isEmpty() || ips.last() != announced)
            ips << announced;
    }
    return ips;
}

class CountingApi : public PlaceholderApi {
public:
    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override
    {
        ++calls;
        return PlaceholderApi::build(std::move(request));
    }
    int calls = 0;
};

} // namespace

class TestFollowNetwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        QVERIFY(ip({"addr", "add", QStringLiteral("%1/24").arg(QLatin1String(second)), "dev", "lan0"}));
    }

    void serverAndAnnouncementFollowTheAddress()
    {
        QStringList addresses;
        // A copy: GCC 12 moves from a variable captured by reference when it is
        // named alone in a co_return.
        LocalAddressWatch watch([&]() -> QCoro::Task<QStringList> { co_return QStringList(addresses); });
        QSignalSpy changes(&watch, &LocalAddressWatch::addressChanged);

        auto backend = std::make_unique<test::FakeDeviceInfoBackend>();
        backend->uuid = QStringLiteral("desk");
        DeviceInfoUtils identity(std::move(backend));
        BroadcastOptions options;
        options.period = 200ms;
        BroadcastService broadcast(identity, options);

        QTemporaryDir backup;
        CountingApi *upload = nullptr;
        HttpServerConfig config;
        config.port = serverPort;
        config.backupFolder = backup.path();
        HttpServer server([]() -> QCoro::Task<QStringList> { co_return QStringList(); },
                          [&] {
                              ApiHandlers h;
                              h.ping = std::make_unique<PingApi>(nullptr);
                              auto counting = std::make_unique<CountingApi>();
                              upload = counting.get();
                              h.upload = std::move(counting);
                              return h;
                          },
                          config);
        QSignalSpy arrivals(&server, &HttpServer::requestArrived);
        // As the program wires them: the server first, then the announcer.
        connect(&watch, &LocalAddressWatch::addressChanged, this, [&](const QString &address) {
            server.serveAt(address);
            broadcast.announceAt(address);
        });
        test::DatagramListener phone;
        QVERIFY(phone.start(8889, group, QStringLiteral("lan0")));

        // Started before the network is up: nothing listens, nothing is sent
        // (the announcer has no loop and no socket to send with).
        test::awaitTask(watch.check());
        QCOMPARE(changes.size(), 1);
        QVERIFY(!server.isServing());
        QVERIFY(!broadcast.running());
        QVERIFY(!broadcast.sendingSocket());
        phone.drain();
        QVERIFY(phone.datagrams.isEmpty());
        QVERIFY(test::listeningOn(serverPort).isEmpty());

        // The address appears.
        addresses = {QLatin1String(first), QLatin1String(second)};
        test::awaitTask(watch.check());
        QCOMPARE(watch.address(), QLatin1String(first));
        QVERIFY(server.isServing());
        QCOMPARE(test::listeningOn(serverPort), QList<QHostAddress>{QHostAddress(QLatin1String(first))});
        QCOMPARE(test::RawHttp(serverPort, first).get("/ping").body, QByteArray(R"({"result":"ok"})"));
        QCOMPARE(arrivals.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(announcedSince(phone.datagrams, 0), QStringList{QLatin1String(first)}, 3000);

        // An upload is under way on the old address when it changes.
        QTcpSocket uploading;
        uploading.connectToHost(QLatin1String(first), serverPort);
        QVERIFY(uploading.waitForConnected(5000));
        uploading.write("POST /upload HTTP/1.1\r\nHost: 198.51.100.2\r\n"
                        "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 4000000\r\n\r\n"
                        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"IMG_1.jpg\"\r\n"
                        "Content-Type: image/jpeg\r\n\r\n" +
                        QByteArray(1500000, 'p')); // past the first chunk, which makes the file
        QVERIFY(uploading.waitForBytesWritten(5000));
        const auto partFiles = [&] { return QDir(backup.path()).entryList(QDir::Files | QDir::Hidden); };
        QTRY_COMPARE(partFiles().size(), 1);

        const qsizetype heardBefore = phone.datagrams.size();
        addresses = {QLatin1String(second), QLatin1String(first)};
        test::awaitTask(watch.check());
        QCOMPARE(changes.size(), 3);
        QCOMPARE(test::listeningOn(serverPort), QList<QHostAddress>{QHostAddress(QLatin1String(second))});
        QCOMPARE(test::RawHttp(serverPort, second).get("/ping").body, QByteArray(R"({"result":"ok"})"));
        QTcpSocket old;
        old.connectToHost(QLatin1String(first), serverPort);
        QVERIFY(!old.waitForConnected(5000));
        QCOMPARE(old.error(), QAbstractSocket::ConnectionRefusedError);
        // The cut-off upload left no file and never reached its handler, so no record either.
        QTRY_VERIFY(uploading.state() == QAbstractSocket::UnconnectedState || uploading.waitForDisconnected(100));
        QTRY_COMPARE(partFiles(), QStringList());
        QCOMPARE(upload->calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(announcedSince(phone.datagrams, heardBefore), QStringList{QLatin1String(second)},
                                  3000);
        QVERIFY(broadcast.announcement().contains(QStringLiteral("\"ip\":\"198.51.100.3\"")));

        // The same address again changes nothing.
        test::awaitTask(watch.check());
        QCOMPARE(changes.size(), 3);

        // The network goes: nothing listens, nothing is announced.
        addresses.clear();
        test::awaitTask(watch.check());
        QVERIFY(!server.isServing());
        QVERIFY(test::listeningOn(serverPort).isEmpty());
        QVERIFY(broadcast.announcement().isEmpty());
        // It stopped and closed its socket: nothing more can be sent, and
        // what went out before is queued here already.
        QVERIFY(!broadcast.running());
        QVERIFY(!broadcast.sendingSocket());
        phone.drain();
        const qsizetype heardWhenGone = phone.datagrams.size();

        // And comes back.
        addresses = {QLatin1String(first)};
        test::awaitTask(watch.check());
        QCOMPARE(test::RawHttp(serverPort, first).get("/ping").status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(announcedSince(phone.datagrams, heardWhenGone), QStringList{QLatin1String(first)},
                                  3000);
    }

    void aFailedBindIsTriedAgain()
    {
        // Another program holds the port on the address for a while.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress(QLatin1String(first)), serverPort));
        HttpServerConfig config;
        config.port = serverPort;
        HttpServer server([]() -> QCoro::Task<QStringList> { co_return QStringList(); },
                          [] {
                              ApiHandlers h;
                              h.ping = std::make_unique<PingApi>(nullptr);
                              return h;
                          },
                          config);
        server.serveAt(QLatin1String(first));
        QVERIFY(!server.isServing());
        squatter.close();
        QTRY_VERIFY_WITH_TIMEOUT(server.isServing(), int(HttpServer::kRetryInterval.count()) * 2);
        QCOMPARE(test::RawHttp(serverPort, first).get("/ping").status, 200);
    }
};

QTEST_GUILESS_MAIN(TestFollowNetwork)
#include "test_follow_network.moc"
