// Forgetting a paired phone, over the real store: its trust ends at once,
// its heartbeats no longer bring it back, and its next "/connect" asks the
// user again.
#include "../database/store_fixture.h"
#include "../identity/await_task.h"
#include "core/api/api_connect.h"
#include "core/api/api_ping.h"
#include "core/pairing/paired_devices.h"
#include "core/pairing/paired_phones.h"
#include "core/pairing/pairing_pause.h"
#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "pairing_fakes.h"

#include <QTest>

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;

namespace {

// The address of every request built here, so u1 and u2 share it and only the UUID tells them
// apart.
const QHostAddress kPhone(QStringLiteral("192.168.1.50"));

// Builds a request as if already parsed, so the handlers run without a socket. Malformed JSON in
// body makes parse() throw.
http::HttpRequest request(const char *path, const QString &body)
{
    http::HttpRequest request;
    request.method = "POST";
    request.path = QString::fromLatin1(path);
    request.peer = kPhone;
    http::RequestPayload payload;
    payload.values = nlohmann::ordered_json::parse(body.toStdString());
    request.payload = std::move(payload);
    return request;
}

struct Desktop {
    StoreFixture db;
    StoredPairedDevices devices{db.database()};
    FakePrompt prompt;
    std::shared_ptr<SharedConnectData> connection = std::make_shared<SharedConnectData>();
    ConnectionManager monitor{*connection, 60s};
    TrustedPeers peers;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(18, 30));
    PairedPhones phones{db.database(), peers, *connection, nullptr, [this] { return now; }};
    PairingPause pause;
    ConnectApi connectApi{devices, prompt, monitor, peers, pause};
    PingApi pingApi{[this](const std::optional<QString> &uuid) { phones.heard(uuid.value_or(QString())); }, &devices,
                    &peers};

    Desktop() { prompt.autoAnswer = true; }

    QByteArray connect(const char *uuid)
    {
        return await(connectApi.build(request(
                         "/connect", QStringLiteral(R"({"deviceName":"Pixel 8","deviceUuid":"%1"})").arg(uuid))))
            .bytes;
    }
    void ping(const char *uuid)
    {
        await(pingApi.build(request("/ping", QStringLiteral(R"({"uuid":"%1"})").arg(uuid))));
    }

    // One line per phone, such as "u1 Pixel 8 connected 18:30", so that a whole list can be
    // compared at once.
    QStringList listed()
    {
        QStringList shown;
        for (const PairedPhones::Phone &phone : await(phones.list()))
            shown << QStringLiteral("%1 %2 %3 %4")
                         .arg(phone.uuid, phone.name, phone.connected ? "connected" : "away",
                              phone.lastSeen ? phone.lastSeen->toString("HH:mm") : "never");
        return shown;
    }
};

// The code is 200 for a refusal as well; only "result" tells the two apart.
const QByteArray kSuccess = R"({"code":200,"result":"success","message":""})";

} // namespace

class TestPairedPhones : public QObject {
    Q_OBJECT
private slots:
    // The size of prompt.asked counts the questions put to the user: 1 after the first connect,
    // still 1 after the second, 2 once the phone was forgotten.
    void aForgottenPhoneIsAskedAgain()
    {
        Desktop desktop;
        QCOMPARE(desktop.connect("u1"), kSuccess);
        QCOMPARE(desktop.prompt.asked.size(), 1);
        QCOMPARE(desktop.connect("u1"), kSuccess);
        QCOMPARE(desktop.prompt.asked.size(), 1); // known by its UUID
        desktop.ping("u1");
        QVERIFY(desktop.peers.isTrusted(kPhone));
        QCOMPARE(desktop.listed(), QStringList{"u1 Pixel 8 connected 18:30"});

        awaitTask(desktop.phones.forget("u1"));
        QVERIFY(!desktop.peers.isTrusted(kPhone));
        QVERIFY(desktop.connection->connectedDevices().isEmpty());
        QVERIFY(desktop.listed().isEmpty());
        // Its heartbeats go on, but bring back no trust.
        desktop.ping("u1");
        QVERIFY(!desktop.peers.isTrusted(kPhone));

        // The user now says no. A pairing that had survived forget() would still answer success
        // without asking.
        desktop.prompt.autoAnswer = false;
        QCOMPARE(desktop.connect("u1"), QByteArray(R"({"code":200,"result":"fail","message":""})"));
        QCOMPARE(desktop.prompt.asked.size(), 2);
        QVERIFY(!desktop.peers.isTrusted(kPhone));
    }

    void listsEveryPairedPhoneWithWhenItWasLastHeard()
    {
        Desktop desktop;
        QCOMPARE(desktop.connect("u1"), kSuccess);
        QCOMPARE(desktop.connect("u2"), kSuccess);
        desktop.ping("u1");
        // u1 was heard at 18:30; 600 seconds later u2 is heard at 18:40, so the two times show
        // whose heartbeat was recorded.
        desktop.now = desktop.now.addSecs(600);
        desktop.ping("u2");
        // The side bar hears of both (its updates are gathered, a few a second).
        QTRY_COMPARE(desktop.connection->connectedDevices().size(), 2);
        // Ends only the connection, not the pairing: u1 stays listed as away and keeps its time.
        desktop.connection->removeConnectedDevice("u1");
        QCOMPARE(desktop.listed(), (QStringList{"u1 Pixel 8 away 18:30", "u2 Pixel 8 connected 18:40"}));

        // Another phone's forgetting leaves the rest as they were.
        awaitTask(desktop.phones.forget("u2"));
        QCOMPARE(desktop.listed(), QStringList{"u1 Pixel 8 away 18:30"});
    }
};

QTEST_GUILESS_MAIN(TestPairedPhones)
#include "test_paired_phones.moc"
