/*
 * Checks which addresses TrustedPeers lets in, and for how long, on a clock moved by hand where
 * time matters. trust() admits an address for a phone, renew() extends a phone that is still
 * trusted, and restore() brings back an address from an earlier run with priority but no trust.
 * Most timing rules are written as scripts of timed steps that one interpreter plays on a fresh
 * table. The remaining tests cover clearing out old entries, the limit on addresses, the recorder
 * and the log.
 */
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
    // The clock reads this object's own now, which is declared first so that it exists before the
    // peers do. A copy would go on reading the original's time, so the struct must stay where it
    // was made.
    TrustedPeers peers{[this] { return now; }};
};

// The same three addresses that the scripts below call A, B and C.
const QHostAddress kA(QStringLiteral("192.168.1.20"));
const QHostAddress kB(QStringLiteral("192.168.1.21"));
const QHostAddress kC(QStringLiteral("192.168.1.22"));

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
        // A socket that serves both IPv4 and IPv6 reports an IPv4 client in the mapped form, so
        // the two spellings have to count as one address, whichever was trusted.
        QTest::newRow("mapped asks, IPv4 trusted") << "192.168.1.20"
                                                   << "::ffff:192.168.1.20" << true;
        QTest::newRow("IPv4 asks, mapped trusted") << "::ffff:192.168.1.20"
                                                   << "192.168.1.20" << true;
        QTest::newRow("neighbour") << "192.168.1.20"
                                   << "192.168.1.21" << false;
        QTest::newRow("IPv6") << "fe80::1"
                              << "fe80::1" << true;
        // The scope names the network interface and is left out of the comparison.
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
        // Refused before anything is trusted, so an admission below can come from trust() alone.
        QVERIFY(!peers.admits(QHostAddress(asking), "/file"));
        peers.trust(QHostAddress(trusted), "u1");
        QCOMPARE(peers.admits(QHostAddress(asking), "/file"), admitted);
        QCOMPARE(peers.isTrusted(QHostAddress(asking)), admitted);
    }

    // Steps "<second> trust <uuid> <A|B|C>", "<second> renew <uuid> <address>
    // <yes|no>" (its result), "<second> trusted <address> <yes|no>",
    // "<second> priority <address> <yes|no>", "<second> phonetrusted <uuid>
    // <yes|no>", "<second> phone <address> <uuid|none>" (which phone an
    // upload from there came from), "<second> others <uuid> <addresses|none>",
    // "<second> forget <uuid>" and "<second> restore <uuid> <address> <age in
    // seconds>" (an earlier run heard it there).
    void trustFollowsThePhone_data()
    {
        // Seconds count from the start of the row and not from the step before, and they must not
        // go backwards.
        QTest::addColumn<QStringList>("steps");
        // The limit itself is already too late: 59 seconds after the heartbeat is trusted, 60 is
        // not.
        QTest::newRow("a minute after the last heartbeat")
            << QStringList{"0 trust u1 A", "59 trusted A yes", "60 trusted A no", "60 trusted B no"};
        // Counted from the renewal at 50, so trust ends at 110 instead of 60.
        QTest::newRow("each heartbeat extends it")
            << QStringList{"0 trust u1 A", "50 renew u1 A yes", "109 trusted A yes", "110 trusted A no"};
        // Renewing works while some trust is left. At 60 it has lapsed, so renew() answers no and
        // a new trust() is needed.
        QTest::newRow("once expired, the store is asked again")
            << QStringList{"0 trust u1 A", "60 renew u1 A no", "60 trusted A no", "61 trust u1 A", "61 trusted A yes"};
        // A runs from 0 to 60 and B from 10 to 70; hearing the phone at B does nothing for A.
        QTest::newRow("a new address is added; the old one keeps its own expiry")
            << QStringList{"0 trust u1 A",     "10 trust u1 B",   "10 trusted A yes", "10 trusted B yes",
                           "59 trusted A yes", "60 trusted A no", "69 trusted B yes", "70 trusted B no"};
        QTest::newRow("so is a renewal from a new address")
            << QStringList{"0 trust u1 A", "10 renew u1 B yes", "10 trusted A yes", "10 trusted B yes"};
        // u1's trust in A ends at 60, but u2 was heard there at 5, so the address stays trusted
        // until 65.
        QTest::newRow("another phone's trust in an address has its own expiry")
            << QStringList{"0 trust u1 A", "5 trust u2 A", "10 trust u1 B", "64 trusted A yes", "65 trusted A no"};
        QTest::newRow("an unknown phone renews nothing")
            << QStringList{"0 trust u1 A", "10 renew u2 B no", "10 trusted B no", "10 trusted A yes"};
        QTest::newRow("another phone's trust in the same address stays")
            << QStringList{"0 trust u1 A", "0 trust u2 A", "1 forget u1", "1 trusted A yes", "1 phone A u2"};
        // u2 is heard at A after u1 and takes over the uploads from there. It is later heard at B
        // as well, yet A stays its own until 65, by when u1's claim from second 0 is long over.
        QTest::newRow("uploads are the phone's heard last at the address")
            << QStringList{"0 phone A none", "0 trust u1 A",  "1 phone A u1",  "1 phone B none", "5 trust u2 A",
                           "6 phone A u2",   "10 trust u2 B", "10 phone B u2", "60 phone A u2",  "65 phone A none"};
        // 86400 seconds make a day, counted from the last heartbeat and not from the end of trust.
        // The refused renewal at the end gives B no priority either.
        QTest::newRow("a lapsed address keeps priority for a day")
            << QStringList{"0 priority A no",      "0 trust u1 A",        "60 trusted A no",     "60 priority A yes",
                           "86399 priority A yes", "86400 priority A no", "86400 renew u1 A no", "86400 priority B no"};
        // A lasts until 60 and B until 90, so the phone is trusted through 89. The address
        // restored with an age of 10 seconds is younger than a minute and still gives u2 no trust.
        QTest::newRow("a phone is trusted while one of its addresses is")
            << QStringList{"0 phonetrusted u1 no",  "0 trust u1 A",          "30 trust u1 B",
                           "89 phonetrusted u1 yes", "90 phonetrusted u1 no", "90 restore u2 C 10",
                           "90 phonetrusted u2 no"};
        // The age counts against the day: 86400 - 3600 = 82800 seconds of priority are left.
        QTest::newRow("an address from an earlier run has priority, not trust")
            << QStringList{"0 restore u1 A 3600", "0 trusted A no",       "0 priority A yes",   "0 renew u1 A no",
                           "0 phone A none",      "82799 priority A yes", "82800 priority A no"};
        QTest::newRow("trust after a restart comes from a heartbeat")
            << QStringList{"0 restore u1 A 10", "1 trust u1 A", "1 trusted A yes", "2 renew u1 B yes"};
        QTest::newRow("an address older than a day is not restored")
            << QStringList{"0 restore u1 A 86400", "0 priority A no"};
        // B belongs to both phones, so forgetting u1 must leave u2's trust there alone.
        QTest::newRow("forgetting a phone ends it everywhere at once")
            << QStringList{"0 trust u1 A",    "1 trust u1 B",    "1 trust u2 B", "2 forget u1",     "2 trusted A no",
                           "2 priority A no", "2 trusted B yes", "2 phone B u2", "2 renew u1 A no", "2 others u1 none"};
        // B is shown as the other address although it is the newer one, since A was there first.
        // Last heard at 3, it drops out at 13, ten seconds later. A was heard again at 6, so C at
        // 14 and B at 15 are shown next to it.
        QTest::newRow("addresses heard together")
            << QStringList{"0 trust u1 A",   "0 others u1 none",  "3 trust u1 B",      "3 others u1 B",
                           "6 trust u1 A",   "12 others u1 B",    "13 others u1 none", "14 trust u1 C",
                           "14 others u1 C", "15 renew u1 B yes", "15 others u1 B,C"};
        // A was last heard at 0, so at 10 it no longer counts and B is alone, with nothing to show
        // beside it.
        QTest::newRow("a phone that moved shows its old address only briefly") << QStringList{
            "0 trust u1 A", "3 trust u1 B", "3 others u1 B", "6 trust u1 B", "9 others u1 B", "10 others u1 none"};
    }
    void trustFollowsThePhone()
    {
        QFETCH(QStringList, steps);
        Peers clock;
        const auto address = [](const QString &name) {
            // Turns a letter into the last number of the address: A is 20, B is 21 and C is 22.
            return QHostAddress(QStringLiteral("192.168.1.%1").arg(20 + name.at(0).unicode() - 'A'));
        };
        for (const QString &step : steps) {
            const QStringList word = step.split(' ');
            const char *where = qPrintable(step);
            // Set before the step runs, so that the call and its expected result both see that
            // second.
            clock.now = TrustedPeers::TimePoint(std::chrono::seconds(word[0].toInt()));
            if (word[1] == "trust") {
                clock.peers.trust(address(word[3]), word[2]);
            } else if (word[1] == "renew") {
                QVERIFY2(clock.peers.renew(address(word[3]), word[2]) == (word[4] == "yes"), where);
            } else if (word[1] == "phone") {
                QVERIFY2(clock.peers.phoneAt(address(word[2])).value_or("none") == word[3], where);
            } else if (word[1] == "priority") {
                QVERIFY2(clock.peers.hasPriority(address(word[2])) == (word[3] == "yes"), where);
            } else if (word[1] == "others") {
                QStringList others;
                // The reverse of address(): the fourth number less 20, counted from 'A', so 21
                // becomes B.
                for (const QHostAddress &other : clock.peers.otherAddresses(word[2]))
                    others << QString(QChar(u'A' + other.toString().section('.', 3).toInt() - 20));
                QVERIFY2(others.join(',') == (word[3] == "none" ? QString() : word[3]), where);
            } else if (word[1] == "forget") {
                clock.peers.forget(word[2]);
            } else if (word[1] == "phonetrusted") {
                QVERIFY2(clock.peers.isTrustedPhone(word[2]) == (word[3] == "yes"), where);
            } else if (word[1] == "restore") {
                clock.peers.restore(word[2], address(word[3]), std::chrono::seconds(word[4].toInt()));
            } else if (word[1] == "trusted") {
                QVERIFY2(clock.peers.isTrusted(address(word[2])) == (word[3] == "yes"), where);
            } else {
                // A misspelt step fails the row instead of being passed over.
                QFAIL(where);
            }
        }
    }

    void expiredAddressesAreDropped()
    {
        Peers clock;
        for (int phone = 0; phone < 1000; ++phone)
            clock.peers.trust(QHostAddress(quint32(0x0a000000 + phone)), QString::number(phone));
        QCOMPARE(clock.peers.phoneCount(), 1000);
        clock.now += TrustedPeers::kPriorityAfterLastHeartbeat;
        clock.peers.trust(kA, "u1");
        // The thousand were last heard exactly the whole priority time ago, so even that has ended
        // and just the new phone is left.
        QCOMPARE(clock.peers.phoneCount(), 1);
        QVERIFY(!clock.peers.admits(QHostAddress(quint32(0x0a000000)), "/file"));
    }

    void aPhonesAddressesAreBounded()
    {
        // Someone who overheard the UUID and speaks from many addresses can
        // neither grow the table nor push out the phone's own address.
        Peers clock;
        const auto address = [](int n) { return QHostAddress(quint32(0x0a000000 + n)); };
        clock.peers.trust(kA, "u1");
        // kA already holds one place, so starting at 1 fills the phone's table exactly to its
        // limit.
        for (int n = 1; n < TrustedPeers::kMaxAddressesPerPhone; ++n)
            QVERIFY(clock.peers.renew(address(n), "u1"));
        LogCapture log;
        clock.peers.renew(address(100), "u1");
        clock.peers.renew(address(101), "u1");
        QVERIFY(!clock.peers.isTrusted(address(100)));
        QVERIFY(clock.peers.isTrusted(kA));
        // Two addresses were turned away but one line was written, so repeated refusals do not
        // fill the log.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().value(0).contains("too many addresses"));

        // Once the phone has stopped speaking from some, new ones take their place.
        clock.now += TrustedPeers::kTrustAfterLastHeartbeat - 1s;
        // Done a second before the trust runs out, so that after the next step kA is one second
        // old while the others have just lapsed. The place for a new address comes from one of
        // those.
        clock.peers.renew(kA, "u1");
        clock.now += 1s;
        QVERIFY(clock.peers.renew(address(100), "u1"));
        QVERIFY(clock.peers.isTrusted(address(100)));
        QVERIFY(clock.peers.isTrusted(kA));
        // Both were last heard at the same instant, so the test leaves open which one makes room
        // and asks that exactly one has lost its priority.
        QVERIFY(clock.peers.hasPriority(address(2)) != clock.peers.hasPriority(address(1))); // the oldest went
    }

    void heardTogetherIsLoggedOnceAndAddressesAreRecorded()
    {
        Peers clock;
        QStringList recorded;
        clock.peers.setRecorder(
            [&](const QString &uuid, const QHostAddress &at) { recorded << uuid + "@" + at.toString(); });
        LogCapture log;
        // A is heard on even seconds and B on odd ones, fifteen times each, so they keep counting
        // as heard together throughout.
        for (int second = 0; second < 30; ++second) {
            clock.now = TrustedPeers::TimePoint(std::chrono::seconds(second));
            clock.peers.trust(second % 2 ? kB : kA, "u1234567");
        }
        // The log shows just the first four characters of the UUID, while the recorder is given
        // all of it.
        QCOMPARE(log.lines(),
                 QStringList{"[TrustedPeers] phone u123… heard from 192.168.1.21 while also at 192.168.1.20"});
        QCOMPARE(recorded, (QStringList{"u1234567@192.168.1.20", "u1234567@192.168.1.21"}));

        // An hour on, each address is written down again once.
        clock.now += TrustedPeers::kRecordAgainAfter;
        clock.peers.trust(kA, "u1234567");
        clock.peers.trust(kA, "u1234567");
        clock.peers.trust(kB, "u1234567");
        // Two earlier entries, one more for A despite its two calls, and one more for B.
        QCOMPARE(recorded.size(), 4);

        // A restored address is written down again when it is heard.
        clock.peers.restore("u2", kC, 5min);
        // Restoring does not write the address down by itself; hearing the phone there does.
        QCOMPARE(recorded.size(), 4);
        clock.peers.trust(kC, "u2");
        QCOMPARE(recorded.value(4), QString("u2@192.168.1.22"));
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
