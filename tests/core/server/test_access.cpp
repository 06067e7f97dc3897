#include "../api/pairing_fakes.h"
#include "core/api/api_connect.h"
#include "core/api/api_ping.h"
#include "core/api/api_placeholder.h"
#include "core/api/api_post.h"
#include "core/pairing/pairing_pause.h"
#include "core/api/http_server.h"
#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "raw_http.h"

#include <QTest>

#include <unistd.h>

#include <memory>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::RawHttp;
using ombrix::test::RawResponse;

namespace {

// The whole route table on 127.0.0.1, with the real pairing and heartbeat
// routes and stand-ins for the data routes.
struct Server {
    test::FakePairedDevices devices;
    test::FakePrompt prompt;
    SharedConnectData connected;
    ConnectionManager monitor{connected, 60s};
    // One object in three places: PingApi and ConnectApi are given it, and config.access points to
    // it. With a separate copy in any of them, pairing would no longer open the data routes.
    TrustedPeers peers;
    PairingPause pause;
    // Declared last so that it is destroyed first, because its handlers were given references and
    // pointers to the members above.
    std::unique_ptr<HttpServer> server;

    Server()
    {
        devices.stored.append(test::device("Pixel 8", "paired"));
        HttpServerConfig config;
        config.port = 0;
        config.access = &peers;
        server = std::make_unique<HttpServer>(
            []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("127.0.0.1")}; },
            [this] {
                ApiHandlers h;
                h.ping = std::make_unique<PingApi>(PingApi::HeartbeatListener{}, &devices, &peers);
                h.connect = std::make_unique<ConnectApi>(devices, prompt, monitor, peers, pause);
                h.post = std::make_unique<PostApi>();
                for (auto *slot :
                     {&h.upload, &h.file, &h.thumbnailFile, &h.assetIdList, &h.assetInfo, &h.albumsNameCountCoverId})
                    *slot = std::make_unique<PlaceholderApi>();
                return h;
            },
            config);
        server->startServer();
    }

    // Opens a new connection for each request, so trust that carries over from one call to the
    // next belongs to the address and not to the socket. If no answer comes, value(0) gives a
    // default RawResponse instead of an index out of range.
    RawResponse call(const QByteArray &method, const QByteArray &target, const QByteArray &body = "{}")
    {
        // No body at all reaches every route; a JSON one only those that read JSON.
        const QByteArray type = body.isEmpty() ? QByteArray() : QByteArray("Content-Type: application/json\r\n");
        const QByteArray request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                   type + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        return RawHttp(server->port()).exchange(request).value(0);
    }
};

struct DataRoute {
    QByteArray method;
    QByteArray target;
};
const QList<DataRoute> kDataRoutes{{"POST", "/upload"},     {"GET", "/file?id=x"},    {"GET", "/getThumbnailFile?id=x"},
                                   {"POST", "/assetInfos"}, {"POST", "/assetIdList"}, {"POST", "/assetInfo"}};

} // namespace

class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void onlyPairedPhonesReachTheData_data()
    {
        QTest::addColumn<QByteArray>("step"); // "route body" sent first, or empty
        QTest::addColumn<bool>("allow");      // the user's answer to a dialog
        QTest::addColumn<bool>("trusted");
        QTest::newRow("nothing sent") << QByteArray() << false << false;
        QTest::newRow("new phone allowed")
            << QByteArray(R"(/connect {"deviceName":"New","deviceUuid":"new"})") << true << true;
        QTest::newRow("new phone refused")
            << QByteArray(R"(/connect {"deviceName":"New","deviceUuid":"new"})") << false << false;
        QTest::newRow("paired phone connects")
            << QByteArray(R"(/connect {"deviceName":"Pixel 8","deviceUuid":"paired"})") << false << true;
        QTest::newRow("paired phone pings") << QByteArray(R"(/ping {"uuid":"paired"})") << false << true;
        QTest::newRow("unknown phone pings") << QByteArray(R"(/ping {"uuid":"new"})") << false << false;
        QTest::newRow("ping without a UUID") << QByteArray(R"(/ping {})") << false << false;
    }
    void onlyPairedPhonesReachTheData()
    {
        QFETCH(QByteArray, step);
        QFETCH(bool, allow);
        QFETCH(bool, trusted);
        Server server;
        server.prompt.autoAnswer = allow;
        QTRY_VERIFY(server.server->isServing());

        if (!step.isEmpty()) {
            const qsizetype space = step.indexOf(' ');
            // Splits at the first space only: the ping step gives "/ping" and its JSON, and the
            // space inside "Pixel 8" stays in the body.
            const RawResponse answer = server.call("POST", step.left(space), step.mid(space + 1));
            // A phone the user refuses also gets 200 from /connect, so this shows that the step
            // was handled, not that it earned trust.
            QCOMPARE(answer.status, 200);
        }
        for (const auto &[method, target] : kDataRoutes) {
            // The braces pass an empty body in place of the default "{}", so the request carries
            // no Content-Type.
            const RawResponse answer = server.call(method, target, {});
            if (trusted) {
                QVERIFY2(answer.status == 200, target.constData());
                continue;
            }
            QVERIFY2(answer.status == 403, target.constData());
            QCOMPARE(answer.body, QByteArray());
            QCOMPARE(answer.header("Content-Length"), QByteArray("0"));
            QCOMPARE(answer.header("X-Frame-Options"), QByteArray("SAMEORIGIN"));
            QCOMPARE(answer.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
        }
        // Pairing, the heartbeat and the echo stay open to everyone.
        QCOMPARE(server.call("POST", "/ping", R"({"uuid":"x"})").body, QByteArray(R"({"result":"ok"})"));
        QCOMPARE(server.call("POST", "/post", R"({"id":1})").status, 200);
        // The row may have left the dialog answering yes. With no as the answer, the 200 below
        // shows that the route is open even to a phone that is turned away.
        server.prompt.autoAnswer = false;
        QCOMPARE(server.call("POST", "/connect", R"({"deviceUuid":"other"})").status, 200);
    }

    void aRefusalComesBeforeTheBody()
    {
        Server server;
        QTRY_VERIFY(server.server->isServing());
        // Announces a large upload and sends none of it: the refusal must not wait for it.
        const QByteArray head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: multipart/form-data; boundary=x\r\n"
                                "Content-Length: 100000000\r\n\r\n";
        // The header promises 100000000 bytes and none follow, so a server that read the body
        // before checking access would have nothing to answer yet.
        const auto answers = RawHttp(server.server->port()).exchange(head, 2, 5000);
        QCOMPARE(answers.size(), 1); // and the connection is closed after it
        QCOMPARE(answers[0].status, 403);
        QCOMPARE(answers[0].header("Connection"), QByteArray("close"));
    }

    // A phone that hangs up while its question is open: the question closes
    // by itself, and nothing is paired.
    void aQuestionClosesWhenItsPhoneHangsUp()
    {
        Server server;
        QTRY_VERIFY(server.server->isServing());
        const int phone = test::connectFrom("127.0.0.1", server.server->port());
        QVERIFY(phone >= 0);
        const QByteArray body = R"({"deviceName":"New","deviceUuid":"new"})";
        const QByteArray request = "POST /connect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QVERIFY(RawHttp::sendAll(phone, request.constData(), request.size()));
        QTRY_COMPARE(server.prompt.openCount(), 1);
        ::close(phone);
        QTRY_COMPARE(server.prompt.withdrawn, QList<int>{0});
        QVERIFY(server.devices.stored.size() == 1); // the paired phone only
        QVERIFY(!server.peers.isTrusted(QHostAddress::LocalHost));
    }
};

QTEST_GUILESS_MAIN(TestAccess)
#include "test_access.moc"
