#include "core/connection/trusted_peers.h"
#include "log_capture.h"

#include <QTest>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::LogCapture;

namespace {

// Trusted peers on a clock that only the test moves.
struct Peers {
    TrustedPeers::TimePoint now{};
    TrustedPeers peers{[this] { return now; }};
};

const QHostAddress kA(QStringLiteral("192.168.1.20"));
const QHostAddress kB(QStringLiteral("192.168.1.21"));

} // namespace

class TestTrustedPeers : public QObject {
    Q_OBJECT
private slots:
    void addressForms_data()
    {
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("asking");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("same IPv4") << "192.168.1.20"
                                   << "192.168.1.20" << true;
        QTest::newRow("mapped asks, IPv4 trusted") << "192.168.1.20"
                                                   << "::ffff:192.168.1.20" << true;
        QTest::newRow("IPv4 asks, mapped trusted") << "::ffff:192.168.1.20"
                                                   << "192.168.1.20" << true;
        QTest::newRow("neighbour") << "192.168.1.20"
                                   << "192.168.1.21" << false;
        QTest::newRow("IPv6") << "fe80::1"
                              << "fe80::1" << true;
        QTest::newRow("IPv6 with a scope") << "fe80::1%2"
                                           << "fe80::1" << true;
        QTest::newRow("loopbacks differ") << "127.0.0.1"
                                          << "::1" << false;
    }
    void addressForms()
    {
        QFETCH(QString, trusted);
        QFETCH(QString, asking);
        QFETCH(bool, admitted);
        TrustedPeers peers;
        QVERIFY(!peers.admits(QHostAddress(asking), "/file"));
        peers.trust(QHostAddress(trusted), "u1");
        QCOMPARE(peers.admits(QHostAddress(asking), "/file"), admitted);
        QCOMPARE(peers.isTrusted(QHostAddress(asking)), admitted);
    }

    // Steps "<second> trust <uuid> <A|B>", "<second> renew <uuid> <A|B> <yes|no>"
    // (its result), "<second> forget <uuid>", "<second> trusted <A|B> <yes|no>"
    // and "<second> phone <A|B> <uuid|none>" (which phone an upload from there
    // came from).
    void trustFollowsThePhone_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("a minute after the last heartbeat")
            << QStringList{"0 trust u1 A", "59 trusted A yes", "60 trusted A no", "60 trusted B no"};
        QTest::newRow("each heartbeat extends it")
            << QStringList{"0 trust u1 A", "50 renew u1 A yes", "109 trusted A yes", "110 trusted A no"};
        QTest::newRow("once expired, the store is asked again")
            << QStringList{"0 trust u1 A", "60 renew u1 A no", "60 trusted A no", "61 trust u1 A", "61 trusted A yes"};
        QTest::newRow("a new address takes the phone's trust along")
            << QStringList{"0 trust u1 A", "10 trust u1 B", "10 trusted A no", "10 trusted B yes", "69 trusted B yes"};
        QTest::newRow("so does a renewal from a new address")
            << QStringList{"0 trust u1 A", "10 renew u1 B yes", "10 trusted A no", "10 trusted B yes"};
        QTest::newRow("another phone's trust in the old address stays")
            << QStringList{"0 trust u1 A", "5 trust u2 A", "10 trust u1 B", "10 trusted A yes", "65 trusted A no"};
        QTest::newRow("an unknown phone renews nothing")
            << QStringList{"0 trust u1 A", "10 renew u2 B no", "10 trusted B no", "10 trusted A yes"};
        QTest::newRow("a forgotten phone's trust ends at once, and a heartbeat does not renew it")
            << QStringList{"0 trust u1 A",    "0 trust u2 B",    "1 forget u1",     "1 trusted A no",
                           "1 renew u1 A no", "1 trusted B yes", "2 forget nobody", "2 trusted B yes"};
        QTest::newRow("another phone's trust in the same address stays")
            << QStringList{"0 trust u1 A", "0 trust u2 A", "1 forget u1", "1 trusted A yes", "1 phone A u2"};
        QTest::newRow("uploads are the phone's that holds the address")
            << QStringList{"0 phone A none", "0 trust u1 A",  "1 phone A u1",  "1 phone B none", "5 trust u2 A",
                           "6 phone A u2",   "10 trust u2 B", "10 phone A u1", "10 phone B u2",  "60 phone A none"};
    }
    void trustFollowsThePhone()
    {
        QFETCH(QStringList, steps);
        Peers clock;
        const auto address = [](const QString &name) { return name == "A" ? kA : kB; };
        for (const QString &step : steps) {
            const QStringList word = step.split(' ');
            clock.now = TrustedPeers::TimePoint(std::chrono::seconds(word[0].toInt()));
            if (word[1] == "trust")
                clock.peers.trust(address(word[3]), word[2]);
            else if (word[1] == "renew")
                QVERIFY2(clock.peers.renew(address(word[3]), word[2]) == (word[4] == "yes"), qPrintable(step));
            else if (word[1] == "forget")
                clock.peers.forget(word[2]);
            else if (word[1] == "phone")
                QVERIFY2(clock.peers.phoneAt(address(word[2])).value_or("none") == word[3], qPrintable(step));
            else
                QVERIFY2(clock.peers.isTrusted(address(word[2])) == (word[3] == "yes"), qPrintable(step));
        }
    }

    void expiredTrustIsDropped()
    {
        Peers clock;
        for (int phone = 0; phone < 1000; ++phone)
            clock.peers.trust(QHostAddress(quint32(0x0a000000 + phone)), QString::number(phone));
        QCOMPARE(clock.peers.grantCount(), 1000);
        clock.now += TrustedPeers::kTrustAfterLastHeartbeat;
        clock.peers.trust(kA, "u1");
        QCOMPARE(clock.peers.grantCount(), 1);
        QVERIFY(!clock.peers.admits(QHostAddress(quint32(0x0a000000)), "/file"));
    }

    void aRefusalIsLoggedOncePerAddress()
    {
        TrustedPeers peers;
        LogCapture log;
        QVERIFY(!peers.admits(QHostAddress("10.0.0.9"), "/file"));
        QVERIFY(!peers.admits(QHostAddress("::ffff:10.0.0.9"), "/upload"));
        QVERIFY(!peers.admits(QHostAddress("10.0.0.8"), "/upload"));
        QCOMPARE(log.lines(), QStringList({"[TrustedPeers] refused /file from 10.0.0.9: not a paired phone",
                                           "[TrustedPeers] refused /upload from 10.0.0.8: not a paired phone"}));
    }
};

QTEST_GUILESS_MAIN(TestTrustedPeers)
#include "test_trusted_peers.moc"
