#include "core/common/dependency_container.h"
#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "log_capture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::LogCapture;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Long enough that a loaded machine does not miss a ping interval by that much.
constexpr auto kTimeout = 1000ms;
constexpr int kPingEveryMs = 250;

struct Monitor {
    DependencyContainer container;
    std::shared_ptr<SharedConnectData> data = std::make_shared<SharedConnectData>();
    ConnectionManager manager{container, kTimeout};

    Monitor() { container.put(data); }

    QString listed() const
    {
        QStringList entries;
        for (const auto &device : data->connectedDevices())
            entries << device.uuid + "=" + device.name;
        return entries.join(',');
    }
};

// Calls `ping` every kPingEveryMs for `totalMs`.
void keepPinging(int totalMs, const std::function<void(int round)> &ping)
{
    for (int round = 0, elapsed = 0; elapsed < totalMs; ++round, elapsed += kPingEveryMs) {
        QTest::qWait(kPingEveryMs);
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

        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(monitor.listed(), QString(), 5000);
        QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(changes.size(), 2);
        QVERIFY(!monitor.manager.isWatching("u1"));
        QCOMPARE(log.lines().size(), 1); // expiry logs nothing
    }

    void pingsKeepThePhoneListedButNeverListIt()
    {
        Monitor monitor;
        monitor.manager.onDeviceConnected(QString("Pixel 8"), QString("u1"));
        keepPinging(2000, [&](int) { monitor.manager.onHeartbeatReceived(QString("u1")); });
        QCOMPARE(monitor.listed(), QString("u1=Pixel 8"));

        QTRY_COMPARE_WITH_TIMEOUT(monitor.listed(), QString(), 5000);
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
        keepPinging(2000, [&](int round) {
            monitor.manager.onHeartbeatReceived(QString("a"));
            if (round % 2 == 1 || round < 4)
                monitor.manager.onHeartbeatReceived(QString("b"));
        });
        QCOMPARE(monitor.listed(), QString("a=A,b=B"));

        // B falls silent while A keeps pinging: B goes, A stays.
        keepPinging(1750, [&](int) { monitor.manager.onHeartbeatReceived(QString("a")); });
        QCOMPARE(monitor.listed(), QString("a=A"));
    }

    void pairingAgainWhilePingingKeepsThePhoneListed()
    {
        Monitor monitor;
        monitor.manager.onDeviceConnected(QString("A"), QString("a"));
        monitor.manager.onDeviceConnected(QString("Old name"), QString("u1"));
        keepPinging(2000, [&](int round) {
            monitor.manager.onHeartbeatReceived(QString("a"));
            monitor.manager.onHeartbeatReceived(QString("u1"));
            if (round == 1)
                monitor.manager.onDeviceConnected(QString("New name"), QString("u1"));
        });
        // Renamed in place, and no forgotten watch removed it meanwhile.
        QCOMPARE(monitor.listed(), QString("a=A,u1=New name"));
    }

    void aPingForAnUnlistedPhoneListsNothing()
    {
        Monitor monitor;
        QSignalSpy changes(monitor.data.get(), &SharedConnectData::connectedDevicesChanged);
        monitor.manager.onHeartbeatReceived(QString("stranger"));
        QCOMPARE(monitor.listed(), QString());
        QVERIFY(monitor.manager.isWatching("stranger"));
        // Its expiry removes nothing, but observers hear of it all the same.
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 5000);
        QVERIFY(!monitor.manager.isWatching("stranger"));
    }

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
        monitor.manager.onHeartbeatReceived(uuid);
        QCOMPARE(monitor.listed(), QString());
        QCOMPARE(changes.size(), 0);
        QVERIFY(log.lines().isEmpty());
        if (uuid)
            QCOMPARE(monitor.manager.isWatching(*uuid), !uuid->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConnectionManager)
#include "test_connection_manager.moc"
