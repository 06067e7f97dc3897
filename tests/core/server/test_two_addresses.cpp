// One paired phone's UUID heard from two addresses at once (the phone and
// someone who overheard it): both are served, and neither pushes the other
// out, through the real route table, heartbeat route and trusted peers.

#include "../api/pairing_fakes.h"
#include "core/api/api_connect.h"
#include "core/pairing/pairing_pause.h"
#include "core/api/api_ping.h"
#include "core/api/api_placeholder.h"
#include "core/api/api_post.h"
#include "core/api/http_server.h"
#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "log_capture.h"
#include "raw_http.h"

#include <QEventLoop>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::LogCapture;
using ombrix::test::connectFrom;
using ombrix::test::RawHttp;
using ombrix::test::RawResponse;

namespace {

// One request on an open connection, on a helper thread while the loop serves it; its status or 0.
int ask(int fd, const QByteArray &method, const QByteArray &target, const QByteArray &body = {})
{
    const QByteArray type = body.isEmpty() ? QByteArray() : QByteArray("Content-Type: application/json\r\n");
    const QByteArray request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + type +
                               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    int status = 0;
    // Turns while the helper waits, so the request is served; the answer ends it.
    QEventLoop answered;
    std::thread helper([&] {
        RawHttp::sendAll(fd, request.constData(), request.size());
        status = RawHttp::readResponses(fd, 1).value(0).status;
        QMetaObject::invokeMethod(&answered, &QEventLoop::quit, Qt::QueuedConnection);
    });
    answered.exec();
    helper.join();
    return status;
}

} // namespace

class TestTwoAddresses : public QObject {
    Q_OBJECT
private slots:
    void bothAreServedAndNeitherIsEvicted()
    {
        test::FakePairedDevices devices;
        test::FakePrompt prompt;
        auto data = std::make_shared<SharedConnectData>();
        TrustedPeers peers;
        ConnectionManager monitor(*data, 60s, &peers);
        PairingPause pause;
        devices.stored.append(test::device("Pixel 8", "paired"));
        HttpServerConfig config;
        config.port = 0;
        config.access = &peers;
        HttpServer server([]() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("127.0.0.1")}; },
                          [&] {
                              ApiHandlers h;
                              h.ping = std::make_unique<PingApi>(
                                  [&monitor](const std::optional<QString> &uuid) { monitor.onHeartbeatReceived(uuid); },
                                  &devices, &peers);
                              h.connect = std::make_unique<ConnectApi>(devices, prompt, monitor, peers, pause);
                              h.post = std::make_unique<PostApi>();
                              for (auto *slot : {&h.upload, &h.file, &h.thumbnailFile, &h.assetIdList, &h.assetInfo,
                                                 &h.albumsNameCountCoverId})
                                  *slot = std::make_unique<PlaceholderApi>();
                              return h;
                          },
                          config);
        server.startServer();
        QTRY_VERIFY(server.isServing());
        LogCapture log;

        // The phone pairs and keeps its connection open.
        const int phone = connectFrom("127.0.0.2", server.port());
        const int other = connectFrom("127.0.0.3", server.port());
        QVERIFY(phone >= 0 && other >= 0);
        QCOMPARE(ask(phone, "POST", "/connect", R"({"deviceName":"Pixel 8","deviceUuid":"paired"})"), 200);
        QCOMPARE(ask(phone, "POST", "/assetInfos"), 200);
        QCOMPARE(ask(other, "POST", "/assetInfos"), 403);

        // Heartbeats with its UUID from both, taking turns: each is served,
        // on the same connections all along.
        for (int round = 0; round < 10; ++round) {
            QCOMPARE(ask(other, "POST", "/ping", R"({"uuid":"paired"})"), 200);
            QCOMPARE(ask(other, "POST", "/assetInfos"), 200);
            QCOMPARE(ask(phone, "POST", "/ping", R"({"uuid":"paired"})"), 200);
            QCOMPARE(ask(phone, "POST", "/assetInfos"), 200);
        }
        QVERIFY(peers.isTrusted(QHostAddress(QStringLiteral("127.0.0.2"))));
        QVERIFY(peers.isTrusted(QHostAddress(QStringLiteral("127.0.0.3"))));

        // Said once, and shown under the phone.
        QCOMPARE(log.lines().filter("while also at").size(), 1);
        QTRY_COMPARE(data->connectedDevices().value(0).alsoSeenAt, QStringList{"127.0.0.3"});
        ::close(phone);
        ::close(other);
    }
};

QTEST_GUILESS_MAIN(TestTwoAddresses)
#include "test_two_addresses.moc"
