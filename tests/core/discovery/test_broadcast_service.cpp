#include "../identity/await_task.h"
#include "../identity/fake_device_info_backend.h"
#include "datagram_listener.h"
#include "core/discovery/broadcast_service.h"
#include "core/identity/device_info_utils.h"
#include "log_capture.h"
#include "test_env.h"

#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

using namespace ombrix;
using namespace std::chrono_literals;

namespace {

const QHostAddress group(QStringLiteral("224.0.0.251"));
const QHostAddress lanBroadcast(QStringLiteral("198.51.100.255"));
const QString tag = QStringLiteral("BroadcastService");
constexpr quint16 announcePort = 8889;
// Gaps between cycles are checked against 250 ms, which leaves 50 ms for a late first or an early
// second datagram.
constexpr auto period = 300ms;

// The announcement of the fake desktop below, as the phone must receive it.
const QByteArray announcement = QByteArray("{\"ip\":\"198.51.100.2\",\"platform\":\"linux\",") +
    QByteArray("\"device_name\":\"B\xc3\xbcro-PC \xe6\x9d\xb1\xe4\xba\xac\",\"device_uuid\":\"3d1219c7\"}");

// Members are destroyed in reverse order, so the service goes before the identity it was built on.
// The backend belongs to identity; system is a plain pointer to it and must not be used once
// identity is gone.
struct Desktop {
    test::FakeDeviceInfoBackend *system;
    std::unique_ptr<DeviceInfoUtils> identity;
    std::unique_ptr<BroadcastService> service;
};

// Whatever period the caller puts in options is overwritten, so only the other options, such as
// bindAddress, get through.
Desktop makeDesktop(const QString &interfaces, BroadcastOptions options = {})
{
    auto backend = std::make_unique<test::FakeDeviceInfoBackend>();
    // Taken before the move below, which leaves backend null.
    auto *system = backend.get();
    system->interfaces = test::interfacesFrom(interfaces);
    system->name = QString::fromUtf8("Büro-PC 東京");
    system->uuid = QStringLiteral("3d1219c7");
    auto identity = std::make_unique<DeviceInfoUtils>(std::move(backend));
    options.period = period;
    auto service = std::make_unique<BroadcastService>(*identity, options);
    return {system, std::move(identity), std::move(service)};
}

// Yields -1 when the option cannot be read, which none of the expected values (0, 1, 255) equals,
// so a failed call fails the comparison.
int intOption(const QUdpSocket *socket, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), level, name, &value, &size) != 0)
        return -1;
    return value;
}

// Keeps arrival order, so neighbours in the result are successive sends to the same destination.
QList<test::ReceivedDatagram> sentTo(const QList<test::ReceivedDatagram> &all, const QHostAddress &destination)
{
    QList<test::ReceivedDatagram> matching;
    for (const auto &datagram : all) {
        if (datagram.destination == destination)
            matching << datagram;
    }
    return matching;
}

} // namespace

class TestBroadcastService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { OMBRIX_REQUIRE_LAN_SANDBOX(); }

    void announcesToGroupThenSubnetEveryPeriod()
    {
        test::DatagramListener phone;
        QVERIFY(phone.start(announcePort, group, QStringLiteral("lan0")));
        test::LogCapture log;
        auto desktop = makeDesktop(QStringLiteral("lo=127.0.0.1,::1;lan0=198.51.100.2,fe80::1"));

        test::awaitTask(desktop.service->startBroadcastService());
        QCOMPARE(log.lines(), QStringList{QStringLiteral("[BroadcastService] start broadcast msg: ")
                                          + QString::fromUtf8(announcement)});
        QVERIFY(desktop.service->running());
        // Each cycle sends to the group before the subnet, so three subnet datagrams mean about
        // six in all, enough for two full cycle gaps.
        QTRY_VERIFY_WITH_TIMEOUT(sentTo(phone.datagrams, lanBroadcast).size() >= 3, 5000);

        const auto received = phone.datagrams;
        const auto socket = desktop.service->sendingSocket();
        QVERIFY(socket);
        // Position decides the expected destination, so a lost, doubled or stray datagram shifts
        // the parity and fails here.
        for (qsizetype i = 0; i < received.size(); ++i) {
            const auto &datagram = received[i];
            QCOMPARE(datagram.data, QByteArray("6657") + announcement);
            // Cycles alternate: the group first, then the subnet.
            QCOMPARE(datagram.destination, i % 2 == 0 ? group : lanBroadcast);
            QCOMPARE(datagram.sender, QHostAddress(QString::fromLatin1(test::kSandboxAddress)));
            QCOMPARE(datagram.senderPort, socket->localPort());
            QCOMPARE(datagram.hopLimit, 255);
        }
        QVERIFY(socket->localPort() != announcePort);

        // Even positions hold group datagrams. With seven received, i takes 0, 2 and 4: the pauses
        // are 0 to 1, 2 to 3 and 4 to 5, the cycles 0 to 2, 2 to 4 and 4 to 6. A last group
        // datagram without its partner is used only as the end of a cycle.
        for (qsizetype i = 0; i + 1 < received.size(); i += 2) {
            QVERIFY(received[i].receivedUs > 0);
            const auto pauseUs = received[i + 1].receivedUs - received[i].receivedUs;
            QVERIFY2(pauseUs >= 10'000, qPrintable(QStringLiteral("subnet datagram %1 us after the group's").arg(pauseUs)));
            if (i + 2 < received.size()) {
                const auto cycleUs = received[i + 2].receivedUs - received[i].receivedUs;
                QVERIFY2(cycleUs >= 250'000, qPrintable(QStringLiteral("cycles %1 us apart").arg(cycleUs)));
            }
        }

        // Address reuse on, port reuse off, bound to the IPv4 wildcard.
        QCOMPARE(socket->localAddress(), QHostAddress(QHostAddress::AnyIPv4));
        QCOMPARE(intOption(socket, SOL_SOCKET, SO_REUSEADDR), 1);
        QCOMPARE(intOption(socket, SOL_SOCKET, SO_REUSEPORT), 0);
        QCOMPARE(intOption(socket, SOL_SOCKET, SO_BROADCAST), 1);
        // Linux keeps the unicast and multicast TTL apart: IP_TTL covers the subnet broadcast and
        // IP_MULTICAST_TTL the group, whose default is 1. Both are needed for the hop limit of 255
        // checked above.
        QCOMPARE(intOption(socket, IPPROTO_IP, IP_TTL), 255);
        QCOMPARE(intOption(socket, IPPROTO_IP, IP_MULTICAST_TTL), 255);
    }

    void secondStartLogsAgainButAddsNoLoop()
    {
        test::DatagramListener phone;
        QVERIFY(phone.start(announcePort, group, QStringLiteral("lan0")));
        test::LogCapture log;
        auto desktop = makeDesktop(QStringLiteral("lan0=198.51.100.2"));

        test::awaitTask(desktop.service->startBroadcastService());
        const auto socket = desktop.service->sendingSocket();
        const auto sourcePort = socket->localPort();
        QTRY_VERIFY_WITH_TIMEOUT(!phone.datagrams.isEmpty(), 2000);
        test::awaitTask(desktop.service->startBroadcastService());
        QCOMPARE(log.lines().count(QStringLiteral("[BroadcastService] start broadcast msg: ")
                                   + QString::fromUtf8(announcement)),
                 2);
        QCOMPARE(desktop.service->sendingSocket(), socket);
        QCOMPARE(desktop.service->sendingSocket()->localPort(), sourcePort);

        QTRY_VERIFY_WITH_TIMEOUT(sentTo(phone.datagrams, group).size() >= 5, 5000);
        // The last cycle's subnet datagram follows its group's after the
        // pause; a cycle that sent none, or two, would never even them up.
        QTRY_COMPARE(sentTo(phone.datagrams, lanBroadcast).size(), sentTo(phone.datagrams, group).size());
        const auto toGroup = sentTo(phone.datagrams, group);
        // A second loop would put cycles much closer than one period apart.
        for (qsizetype i = 0; i + 1 < toGroup.size(); ++i)
            QVERIFY2(toGroup[i + 1].receivedUs - toGroup[i].receivedUs >= 250'000,
                     qPrintable(QStringLiteral("cycle %1 came early").arg(i + 1)));
    }

    void subnetsFollowTheCurrentAddresses()
    {
        test::DatagramListener phone;
        QVERIFY(phone.start(announcePort, group, QStringLiteral("lan0")));
        auto desktop = makeDesktop(QStringLiteral("lan0=198.51.100.2"));
        test::awaitTask(desktop.service->startBroadcastService());
        QTRY_VERIFY_WITH_TIMEOUT(sentTo(phone.datagrams, lanBroadcast).size() == 1, 2000);

        // An address that cannot be reached from here comes first: its datagram
        // is refused, the cycle goes on, and the announced text stays as built.
        desktop.system->interfaces = test::interfacesFrom(QStringLiteral("eth9=10.1.2.3;lan0=198.51.100.2"));
        QTRY_VERIFY_WITH_TIMEOUT(sentTo(phone.datagrams, lanBroadcast).size() == 2, 2000);
        for (const auto &datagram : std::as_const(phone.datagrams))
            QCOMPARE(datagram.data, QByteArray("6657") + announcement);

        // Unplugged: the group is still tried every cycle, no subnet is.
        desktop.system->interfaces.clear();
        const auto groupBefore = sentTo(phone.datagrams, group).size();
        // A cycle's subnet datagrams go out before the next cycle's group
        // datagram, and arrive in that order on the one socket: with the
        // third cycle's seen, the two before it have sent all they would.
        QTRY_VERIFY_WITH_TIMEOUT(sentTo(phone.datagrams, group).size() >= groupBefore + 3, 5000);
        QCOMPARE(sentTo(phone.datagrams, lanBroadcast).size(), 2);
    }

    void noAddressSendsNothing()
    {
        test::DatagramListener phone;
        QVERIFY(phone.start(announcePort, group, QStringLiteral("lan0")));
        test::LogCapture log;
        // Only loopback and link-local addresses, none of which the service will announce.
        auto desktop = makeDesktop(QStringLiteral("lo=127.0.0.1;lan0=169.254.1.1,fe80::1"));

        // The failure comes out of the awaited task as an exception, before the start message is
        // logged or a socket is made.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::awaitTask(desktop.service->startBroadcastService()));
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!desktop.service->running());
        QVERIFY(!desktop.service->sendingSocket());
        // No socket, no loop: nothing can be sent now. What this waits out is
        // a later start nobody asked for, which only the absence of its
        // datagrams over two of the service's periods can show.
        QTest::qWait(2 * period.count());
        QVERIFY(phone.datagrams.isEmpty());
    }

    void refusedBindStopsForGood()
    {
        test::DatagramListener phone;
        QVERIFY(phone.start(announcePort, group, QStringLiteral("lan0")));
        test::LogCapture log;
        BroadcastOptions options;
        options.bindAddress = QHostAddress(QStringLiteral("203.0.113.9")); // not an address of this host
        auto desktop = makeDesktop(QStringLiteral("lan0=198.51.100.2"), options);

        // Unlike a missing address, a refused bind does not throw: the start completes and
        // running() is true, yet there is no sending socket.
        test::awaitTask(desktop.service->startBroadcastService());
        QVERIFY(desktop.service->running());
        QVERIFY(!desktop.service->sendingSocket());
        test::awaitTask(desktop.service->startBroadcastService());
        // One start message from each call, so the second call still logs but does not bring up a
        // socket.
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(!desktop.service->sendingSocket());
        // As above: only two of the service's periods without a datagram can
        // show that no loop tries to bind again.
        QTest::qWait(2 * period.count());
        QVERIFY(phone.datagrams.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBroadcastService)
#include "test_broadcast_service.moc"
