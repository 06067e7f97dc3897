#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "log_capture.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::LogCapture;

// Lets the optional be a test data column, so that a row can tell a missing value from an empty
// one.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

constexpr auto kTimeout = 1000ms;
constexpr auto kPingEvery = 250ms;

// The manager on a clock of the test's own: time moves only with advance().
struct Monitor {
    std::shared_ptr<SharedConnectData> data = std::make_shared<SharedConnectData>();
    std::chrono::steady_clock::time_point now{};
    ConnectionManager manager{*data, kTimeout, nullptr, [this] { return now; }};

    void advance(std::chrono::milliseconds by)
    {
        now += by;
        manager.checkNow();
    }

    // Joins the list in its own order, as in "a=A,b=B", so one comparison covers who is listed,
    // under which name and in which place. An empty list gives an empty string.
    QString listed() const
    {
        QStringList entries;
        for (const auto &device : data->connectedDevices())
            entries << device.uuid + "=" + device.name;
        return entries.join(',');
    }
};

// Calls `ping` every kPingEvery for `total`.
void keepPinging(Monitor &monitor, std::chrono::milliseconds total, const std::function<void(int round)> &ping)
{
    int round = 0;
    for (auto elapsed = 0ms; elapsed < total; ++round, elapsed += kPingEvery) {
        monitor.advance(kPingEvery);
        ping(round);
    }
}

} // namespace

class TestConnectionManager : public QObject {
    Q_OBJECT
private slots:
    void aPairingListsThePhoneUntilItsWatchExpires()
    {
        Monitor monitor;
        QSignalSpy changes(monitor.data.get(), &SharedConnectData::connectedDevicesChanged);
        LogCapture log;
        monitor.manager.onDeviceConnected(QString("Pixel 8"), QString("u1"));
        QCOMPARE(monitor.listed(), QString("u1=Pixel 8"));
        QCOMPARE(log.lines(), QStringList{"[ConnectionManager] _notifyDataUpdate Pixel 8"});
        QVERIFY(monitor.manager.isWatching("u1"));
        QVERIFY(monitor.manager.isTimerArmed());

        monitor.advance(kTimeout - 1ms);
        QCOMPARE(monitor.listed(), QString("u1=Pixel 8"));
        monitor.advance(1ms);
        QCOMPARE(monitor.listed(), QString());
        QCOMPARE(changes.size(), 2);
        QVERIFY(!monitor.manager.isWatching("u1"));
        QCOMPARE(log.lines().size(), 1); // expiry logs nothing
    }

    // On the real clock, the timers do what checkNow() does above.
    void theTimersExpireAndShowOnTheirOwn()
    {
        auto data = std::make_shared<SharedConnectData>();
        // Longer than the hold-back, so both phones are shown before they go.
        ConnectionManager manager(*data, ConnectionManager::kShowAtMostEvery + 150ms);
        QSignalSpy changes(data.get(), &SharedConnectData::connectedDevicesChanged);
        manager.onDeviceConnected(QString("A"), QString("a"));
        manager.onDeviceConnected(QString("B"), QString("b")); // held back: shown by the timer
        QTRY_VERIFY(changes.size() == 3 && data->connectedDevices().isEmpty());
        QVERIFY(!manager.isTimerArmed());
    }

    void pingsKeepThePhoneListedButNeverListIt()
    {
        Monitor monitor;
        monitor.manager.onDeviceConnected(QString("Pixel 8"), QString("u1"));
        keepPinging(monitor, 2000ms, [&](int) { monitor.manager.onHeartbeatReceived(QString("u1")); });
        QCOMPARE(monitor.listed(), QString("u1=Pixel 8"));

        monitor.advance(kTimeout);
        QCOMPARE(monitor.listed(), QString());
        // Pings after the phone went away do not bring it back.
        monitor.manager.onHeartbeatReceived(QString("u1"));
        QCOMPARE(monitor.listed(), QString());
    }

    void eachPhoneKeepsItsOwnWatch()
    {
        Monitor monitor;
        monitor.manager.onDeviceConnected(QString("A"), QString("a"));
        monitor.manager.onDeviceConnected(QString("B"), QString("b"));
        // Alternately: each ping re-arms only its own phone's watch.
        keepPinging(monitor, 2000ms, [&](int round) {
            monitor.manager.onHeartbeatReceived(QString("a"));
            if (round % 2 == 1 || round < 4)
                monitor.manager.onHeartbeatReceived(QString("b"));
        });
        QCOMPARE(monitor.listed(), QString("a=A,b=B"));

        // B falls silent while A keeps pinging: B goes, A stays.
        keepPinging(monitor, 1750ms, [&](int) { monitor.manager.onHeartbeatReceived(QString("a")); });
        QCOMPARE(monitor.listed(), QString("a=A"));
    }

    void pairingAgainWhilePingingKeepsThePhoneListed()
    {
        Monitor monitor;
        monitor.manager.onDeviceConnected(QString("A"), QString("a"));
        monitor.manager.onDeviceConnected(QString("Old name"), QString("u1"));
        keepPinging(monitor, 2000ms, [&](int round) {
            monitor.manager.onHeartbeatReceived(QString("a"));
            monitor.manager.onHeartbeatReceived(QString("u1"));
            if (round == 1)
                monitor.manager.onDeviceConnected(QString("New name"), QString("u1"));
        });
        // Renamed in place, and no forgotten watch removed it meanwhile.
        QCOMPARE(monitor.listed(), QString("a=A,u1=New name"));
    }

    void aPingFloodWithMadeUpUuidsArmsNothingAndRedrawsNothing()
    {
        Monitor monitor;
        QSignalSpy changes(monitor.data.get(), &SharedConnectData::connectedDevicesChanged);
        const auto flood = [&] {
            for (int i = 0; i < 20000; ++i)
                monitor.manager.onHeartbeatReceived(QUuid::createUuid().toString(QUuid::WithoutBraces));
        };
        flood();
        QCOMPARE(monitor.manager.watchCount(), 0);
        QVERIFY(!monitor.manager.isTimerArmed());

        // With a phone listed, only its own watch is armed, and the flood
        // neither redraws nor keeps it listed.
        monitor.manager.onDeviceConnected(QString("Pixel 8"), QString("u1"));
        QCOMPARE(changes.size(), 1);
        keepPinging(monitor, 500ms, [&](int) { flood(); });
        QCOMPARE(monitor.manager.watchCount(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(monitor.listed(), QString("u1=Pixel 8"));
        monitor.advance(kTimeout);
        QCOMPARE(monitor.listed(), QString());
        QVERIFY(!monitor.manager.isTimerArmed());
        QCOMPARE(changes.size(), 2);
    }

    void changesAreShownAtMostFourTimesASecond()
    {
        Monitor monitor;
        QSignalSpy changes(monitor.data.get(), &SharedConnectData::connectedDevicesChanged);
        // A second of it, in steps of 2 ms.
        for (int round = 0; round < 500; ++round) {
            // Someone who overheard a UUID pairing again and again, under new names.
            monitor.manager.onDeviceConnected(QString("name %1").arg(round), QString("u1"));
            monitor.manager.onDeviceConnected(QString("other"), QString("u%1").arg(round % 8 + 2));
            monitor.advance(2ms);
        }
        QVERIFY2(changes.size() <= 1000ms / ConnectionManager::kShowAtMostEvery + 1,
                 qPrintable(QString::number(changes.size())));
        QVERIFY(changes.size() >= 4);
        // The last state is shown all the same, once its turn comes.
        monitor.manager.onDeviceConnected(QString("last"), QString("u1"));
        monitor.advance(ConnectionManager::kShowAtMostEvery);
        QVERIFY(monitor.listed().startsWith("u1=last,"));
        QCOMPARE(monitor.data->connectedDevices().size(), 9);
    }

    void anotherAddressOfThePhoneIsShownWithIt()
    {
        TrustedPeers::TimePoint now{};
        TrustedPeers peers([&now] { return now; });
        auto data = std::make_shared<SharedConnectData>();
        ConnectionManager manager(*data, kTimeout, &peers, [&now] { return now; });
        const QHostAddress phone(QStringLiteral("192.168.1.20"));
        const QHostAddress other(QStringLiteral("192.168.1.66"));

        peers.trust(phone, "u1");
        manager.onDeviceConnected(QString("Pixel 8"), QString("u1"));
        QCOMPARE(data->connectedDevices().value(0).alsoSeenAt, QStringList());
        now += 1s;
        QVERIFY(peers.renew(other, "u1"));
        manager.onHeartbeatReceived(QString("u1"));
        QCOMPARE(data->connectedDevices().value(0).alsoSeenAt, QStringList{"192.168.1.66"});

        // The other address falls silent; the phone's own heartbeats clear it.
        now += TrustedPeers::kHeardTogether;
        peers.renew(phone, "u1");
        manager.onHeartbeatReceived(QString("u1"));
        QCOMPARE(data->connectedDevices().value(0).alsoSeenAt, QStringList());

        manager.onDeviceForgotten("u1");
        now += ConnectionManager::kShowAtMostEvery;
        manager.checkNow();
        QCOMPARE(data->connectedDevices().size(), 0);
        QVERIFY(!manager.isWatching("u1"));
    }

    // Each row has one usable value and one that is empty or missing.
    void blankNameOrUuidListsNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("uuid");
        QTest::newRow("empty name") << std::optional<QString>("") << std::optional<QString>("u1");
        QTest::newRow("no name") << std::optional<QString>() << std::optional<QString>("u1");
        QTest::newRow("empty uuid") << std::optional<QString>("Pixel") << std::optional<QString>("");
        QTest::newRow("no uuid") << std::optional<QString>("Pixel") << std::optional<QString>();
    }
    void blankNameOrUuidListsNothing()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, uuid);
        Monitor monitor;
        QSignalSpy changes(monitor.data.get(), &SharedConnectData::connectedDevicesChanged);
        LogCapture log;
        monitor.manager.onDeviceConnected(name, uuid);
        // In the rows without a name the UUID is a good one, so this also checks that a heartbeat
        // does not make up for the failed pairing.
        monitor.manager.onHeartbeatReceived(uuid);
        QCOMPARE(monitor.listed(), QString());
        QCOMPARE(changes.size(), 0);
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(monitor.manager.watchCount(), 0);
        QVERIFY(!monitor.manager.isTimerArmed());
    }
};

QTEST_GUILESS_MAIN(TestConnectionManager)
#include "test_connection_manager.moc"
