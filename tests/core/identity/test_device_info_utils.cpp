#include "await_task.h"
#include "fake_device_info_backend.h"
#include "core/identity/device_info_utils.h"

#include <QTest>

#include <stdexcept>

using namespace ombrix;

namespace {

struct Identity {
    // A plain pointer into the backend that utils owns. It is valid only as long as utils lives.
    test::FakeDeviceInfoBackend *system;
    std::unique_ptr<DeviceInfoUtils> utils;
};

Identity makeIdentity()
{
    auto backend = std::make_unique<test::FakeDeviceInfoBackend>();
    // The pointer has to be taken before the move below, which leaves backend null.
    auto *system = backend.get();
    return {system, std::make_unique<DeviceInfoUtils>(std::move(backend))};
}

} // namespace

class TestDeviceInfoUtils : public QObject {
    Q_OBJECT
private slots:
    void nameIsAskedOnceThenKept()
    {
        auto [system, utils] = makeIdentity();
        system->name = QStringLiteral("Debian GNU/Linux");
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Debian GNU/Linux"));
        system->name = QStringLiteral("Renamed");
        // The rename is not seen, because the first answer was kept; the counter confirms that no
        // second query was made.
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Debian GNU/Linux"));
        QCOMPARE(system->nameQueries, 1);
        QCOMPARE(system->uuidQueries, 0);
    }

    void nameUnknownIsAskedAgain()
    {
        auto [system, utils] = makeIdentity();
        // "Unknown" is returned to the caller but not kept, so each call asks again. The third
        // query brings "Workstation", which is kept, and the fourth call adds no query: the count
        // goes 1, 2, 3, 3.
        system->name = QStringLiteral("Unknown");
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Unknown"));
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Unknown"));
        QCOMPARE(system->nameQueries, 2);
        system->name = QStringLiteral("Workstation");
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Workstation"));
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Workstation"));
        QCOMPARE(system->nameQueries, 3);
    }

    void uuidIsAskedOnceThenKept()
    {
        auto [system, utils] = makeIdentity();
        system->uuid = QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4");
        QCOMPARE(test::awaitTask(utils->getDeviceUUID()), QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        system->uuid = QStringLiteral("other");
        QCOMPARE(test::awaitTask(utils->getDeviceUUID()), QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        QCOMPARE(system->uuidQueries, 1);
        QCOMPARE(system->nameQueries, 0);
    }

    void emptyUuidIsAskedAgain()
    {
        auto [system, utils] = makeIdentity();
        // An empty UUID counts as no answer yet and is not kept, so the value that appears later
        // is picked up.
        system->uuid.clear();
        QCOMPARE(test::awaitTask(utils->getDeviceUUID()), QString());
        system->uuid = QStringLiteral("late");
        QCOMPARE(test::awaitTask(utils->getDeviceUUID()), QStringLiteral("late"));
        QCOMPARE(system->uuidQueries, 2);
    }

    void failedQueryPropagatesAndKeepsCache()
    {
        auto [system, utils] = makeIdentity();
        system->failQueries = true;
        // The exception from the backend must come through the task to the caller, and must leave
        // nothing behind in the cache.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(utils->getDeviceName()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(utils->getDeviceUUID()));

        system->failQueries = false;
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Fake Desktop"));
        QCOMPARE(test::awaitTask(utils->getDeviceUUID()), QStringLiteral("fake-uuid"));

        // Once known, a failing system no longer matters.
        system->failQueries = true;
        QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Fake Desktop"));
        QCOMPARE(test::awaitTask(utils->getDeviceUUID()), QStringLiteral("fake-uuid"));
        // The fake counts a query before it throws, so the two are the failed call and the
        // successful one after it. The last call was answered from the cache.
        QCOMPARE(system->nameQueries, 2);
        QCOMPARE(system->uuidQueries, 2);
    }

    // The expected values are bytes, not parsed objects, so that key order and the absence of
    // spaces are tested too.
    void announcementIsCompactJsonInKeyOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << QStringLiteral("Workstation")
                               << QByteArray(R"({"ip":"192.168.1.20","platform":"windows","device_name":"Workstation","device_uuid":"id-1"})");
        QTest::newRow("non-ASCII as UTF-8")
            << QString::fromUtf8("Büro 東京")
            << QByteArray(R"({"ip":"192.168.1.20","platform":"windows","device_name":"Büro 東京","device_uuid":"id-1"})");
        QTest::newRow("JSON escapes only")
            << QStringLiteral("a\"b\\c\n\x01")
            << QByteArray("{\"ip\":\"192.168.1.20\",\"platform\":\"windows\","
                          "\"device_name\":\"a\\\"b\\\\c\\n\\u0001\",\"device_uuid\":\"id-1\"}");
    }
    void announcementIsCompactJsonInKeyOrder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, json);
        auto [system, utils] = makeIdentity();
        system->interfaces = test::interfacesFrom(QStringLiteral("lo=127.0.0.1;eth0=192.168.1.20;wlan0=10.0.0.7"));
        system->name = name;
        system->uuid = QStringLiteral("id-1");
        system->platformId = QStringLiteral("windows");
        QCOMPARE(test::awaitTask(utils->generateBroadcastInfo()).toUtf8(), json);
    }

    // The kept name and UUID are handed out as copies: after the first query
    // each later answer comes from the cache, and an answer that moved the
    // cache out would leave the next one empty (an announcement with
    // "device_name":"" after the second address change).
    void keptValuesSurviveEveryAnswer()
    {
        auto [system, utils] = makeIdentity();
        system->name = QStringLiteral("Workstation");
        system->uuid = QStringLiteral("id-1");
        system->platformId = QStringLiteral("linux");
        for (const char *ip : {"192.168.1.20", "192.168.1.21", "10.0.0.7"}) {
            // Ordinary literals: moc drops the class beside a raw string with an odd count of quotes.
            const QByteArray expected =
                QByteArray("{\"ip\":\"") + ip +
                "\",\"platform\":\"linux\",\"device_name\":\"Workstation\",\"device_uuid\":\"id-1\"}";
            QCOMPARE(test::awaitTask(utils->generateBroadcastInfo(QString::fromLatin1(ip))).toUtf8(), expected);
        }
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(test::awaitTask(utils->getDeviceName()), QStringLiteral("Workstation"));
            QCOMPARE(test::awaitTask(utils->getDeviceUUID()), QStringLiteral("id-1"));
        }
        QCOMPARE(system->nameQueries, 1);
        QCOMPARE(system->uuidQueries, 1);
    }

    void announcementNeedsAnAddress()
    {
        auto [system, utils] = makeIdentity();
        // Loopback, IPv4 link-local and IPv6 are all unusable, so no address is left. The error
        // must come before the name and the UUID are asked for, as the zero counters show.
        system->interfaces = test::interfacesFrom(QStringLiteral("lo=127.0.0.1;eth0=169.254.3.3,fe80::1"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(utils->generateBroadcastInfo()));
        QCOMPARE(system->nameQueries, 0);
        QCOMPARE(system->uuidQueries, 0);
    }
};

QTEST_GUILESS_MAIN(TestDeviceInfoUtils)
#include "test_device_info_utils.moc"
