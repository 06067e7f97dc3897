/*
 * Tests which addresses count as usable, first on the filter function alone and then through
 * DeviceInfoUtils. Both parts build their interfaces from short layout strings, so no real network
 * is involved. The result keeps the order in which the system reports the interfaces, and within
 * each interface the order of its addresses.
 */
#include "await_task.h"
#include "fake_device_info_backend.h"
#include "core/identity/device_info_utils.h"
#include "core/identity/local_addresses.h"

#include <QTest>

using namespace ombrix;

class TestLocalAddresses : public QObject {
    Q_OBJECT
private slots:
    void keepsUsableIpv4InSystemOrder_data()
    {
        QTest::addColumn<QString>("interfaces");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no interfaces") << QString() << QStringList();
        QTest::newRow("loopback only") << QStringLiteral("lo=127.0.0.1,::1") << QStringList();
        QTest::newRow("all of 127/8 is loopback")
            << QStringLiteral("lo=127.0.1.1;eth0=192.168.1.20") << QStringList{QStringLiteral("192.168.1.20")};
        QTest::newRow("ethernet before wifi")
            << QStringLiteral("lo=127.0.0.1;eth0=192.168.1.20;wlan0=10.0.0.7")
            << QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.7")};
        // Together with the row before, this shows that the kind of interface gives no priority;
        // only the position counts.
        QTest::newRow("wifi before ethernet")
            << QStringLiteral("wlan0=10.0.0.7;eth0=192.168.1.20")
            << QStringList{QStringLiteral("10.0.0.7"), QStringLiteral("192.168.1.20")};
        QTest::newRow("IPv6 beside IPv4")
            << QStringLiteral("eth0=fe80::1,2001:db8::5,192.168.1.20") << QStringList{QStringLiteral("192.168.1.20")};
        // QHostAddress can convert such an address to IPv4, so a filter that relied on the
        // conversion succeeding would let it in.
        QTest::newRow("IPv4-mapped IPv6 is not IPv4") << QStringLiteral("eth0=::ffff:192.168.1.9") << QStringList();
        QTest::newRow("link-local excluded")
            << QStringLiteral("eth0=169.254.10.3;wlan0=10.0.0.7") << QStringList{QStringLiteral("10.0.0.7")};
        QTest::newRow("169.255 is not link-local")
            << QStringLiteral("eth0=169.255.0.1") << QStringList{QStringLiteral("169.255.0.1")};
        // Entries with the same name are gathered at the place of the first one. The second eth0
        // address therefore moves ahead of wlan0, although it was reported after it.
        QTest::newRow("interface reported once per address")
            << QStringLiteral("eth0=192.168.1.20;wlan0=10.0.0.7;eth0=192.168.1.21")
            << QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.21"), QStringLiteral("10.0.0.7")};
        // The addresses are not sorted: .30 stays before .20.
        QTest::newRow("several addresses keep their order")
            << QStringLiteral("eth0=192.168.1.30,192.168.1.20")
            << QStringList{QStringLiteral("192.168.1.30"), QStringLiteral("192.168.1.20")};
    }
    void keepsUsableIpv4InSystemOrder()
    {
        QFETCH(QString, interfaces);
        QFETCH(QStringList, expected);
        QCOMPARE(usableIpv4Addresses(test::interfacesFrom(interfaces)), expected);
    }

    void enumeratesAnewOnEveryCall()
    {
        auto backend = std::make_unique<test::FakeDeviceInfoBackend>();
        // Kept so that the interfaces can still be changed after identity has taken over the
        // backend.
        auto *system = backend.get();
        DeviceInfoUtils identity(std::move(backend));

        system->interfaces = test::interfacesFrom(QStringLiteral("eth0=192.168.1.20"));
        QCOMPARE(test::awaitTask(identity.getLocalAddressList()), QStringList{QStringLiteral("192.168.1.20")});
        system->interfaces = test::interfacesFrom(QStringLiteral("wlan0=10.0.0.7"));
        QCOMPARE(test::awaitTask(identity.getLocalAddressList()), QStringList{QStringLiteral("10.0.0.7")});
        // Once the interfaces are gone the list is empty; the last known address is not kept, and
        // no exception is thrown.
        system->interfaces.clear();
        QCOMPARE(test::awaitTask(identity.getLocalAddressList()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestLocalAddresses)
#include "test_local_addresses.moc"
