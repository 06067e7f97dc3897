#include "core/http/body_pace.h"
#include "core/http/connection_limiter.h"
#include "core/http/request_screen.h"

#include <QMap>
#include <QSet>
#include <QTest>

#include <map>
#include <memory>

using namespace ombrix::http;
namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;

class TestConnectionLimits : public QObject {
    Q_OBJECT
private slots:
    // Steps, with names for connections and single letters for addresses:
    //   "+a1 A stranger"      admitted, nothing given up ("trusted", "priority" likewise)
    //   "+a1 A stranger >x1"  admitted in the place of x1, which is told
    //   "-a1 A stranger"      turned away
    //   "close a1", "idle a1" (waits for a request), "busy a1" (a phone's request began)
    //   "ask a1 yes|no"       a stranger's request: answered, or the connection must close
    //   "spare A"             A's connections are never given away from now on
    //   "wait 500"            milliseconds pass (each step also moves the clock by 1)
    //   "open 5"              connections held
    // Limits: 6 connections, 2 of them kept; 3 per stranger's address, 5 per
    // phone's; strangers' requests 2 per second, 2 at once, and none refused
    // with 429 (how strangers' requests are paced is the next test's).
    void admission_data()
    {
        QTest::addColumn<QStringList>("steps");
        const QStringList fullOfStrangers{"+a1 A stranger", "+a2 A stranger", "+a3 A stranger", "+b1 B stranger"};
        QTest::newRow("per address and kept places") << QStringList{
            "+a1 A stranger", "+a2 A stranger", "+a3 A stranger", "-a4 A stranger", "+p1 P trusted", "+p2 P trusted",
            "+p3 P trusted",  "-p4 P priority", "close p3",       "+p4 P priority", "open 6"};
        QTest::newRow("a new stranger takes the longest-idle place of the address holding most")
            << fullOfStrangers +
                   QStringList{
                       "busy a1", "idle a2", "+c1 C stranger >a3", "open 4", "+c2 C stranger >a2", "+d1 D stranger >c1",
                       "open 4"};
        QTest::newRow("a connection in the middle of a request goes only when none waits") << QStringList{
            "+a1 A stranger", "+a2 A stranger",     "busy a1",           "busy a2", "+b1 B stranger", "+b2 B stranger",
            "busy b1",        "+c1 C stranger >b2", "+c2 C stranger >a1"};
        QTest::newRow("phones keep their places and may take a stranger's")
            << fullOfStrangers +
                   QStringList{"+p1 P trusted",     "+p2 P trusted",     "+c1 C stranger >a1", "+p3 P trusted >a2",
                               "+p4 P trusted >a3", "+p5 P trusted >b1", "+c2 C stranger >c1", "open 6"};
        QTest::newRow("a lapsed phone's address gets the kept places, and is never given away")
            << fullOfStrangers + QStringList{"+l1 L priority",
                                             "+l2 L priority",
                                             "+l3 L priority >a1",
                                             "+c1 C stranger >a2",
                                             "+c2 C stranger >a3",
                                             "+c3 C stranger >c1",
                                             "open 6"};
        QTest::newRow("an address a phone has since spoken from is spared")
            << fullOfStrangers +
                   QStringList{"spare A", "+c1 C stranger >b1", "+c2 C stranger >c1", "spare C", "-d1 D stranger"};
        QTest::newRow("strangers' requests are paced per address")
            << QStringList{"+a1 A stranger", "+a2 A stranger", "+b1 B stranger", "ask a1 yes", "ask a2 yes",
                           "ask a1 no",      "ask b1 yes",     "busy a2",        "wait 500",   "ask a2 yes",
                           "ask a1 no",      "wait 1000",      "ask a1 yes",     "ask a1 yes", "ask a1 no"};
        QTest::newRow("a stranger out of requests is turned away at once") << QStringList{
            "+a1 A stranger", "ask a1 yes", "ask a1 yes",     "-a2 A stranger", "-a2 A priority", "+a2 A trusted",
            "+b1 B stranger", "wait 500",   "+a3 A stranger", "ask a3 yes",     "-a4 A stranger"};
        QTest::newRow("an evicted connection is refused its next request")
            << fullOfStrangers + QStringList{"+c1 C stranger >a1", "ask a1 no", "close a1", "open 4"};
    }
    void admission()
    {
        QFETCH(QStringList, steps);
        TransportLimits limits;
        limits.maxConnections = 6;
        limits.reservedForTrusted = 2;
        limits.maxPerUntrustedAddress = 3;
        limits.maxPerTrustedAddress = 5;
        limits.untrustedRequestsPerSecond = 2;
        limits.untrustedRequestBurst = 2;
        limits.untrustedRefusalsPerSecond = 0;
        limits.untrustedRefusalBurst = 0;
        std::chrono::steady_clock::time_point now{};
        ConnectionLimiter limiter(limits, [&now] { return now; });
        QSet<QHostAddress> spared;
        limiter.setSpared([&spared](const QHostAddress &peer) { return spared.contains(peer); });
        std::map<QString, std::unique_ptr<ConnectionLimiter::Slot>> held;
        QStringList evicted;
        const auto address = [](const QString &letter) {
            return QHostAddress(QStringLiteral("198.51.100.%1").arg(letter.at(0).unicode()));
        };
        const QMap<QString, ConnectionLimiter::Standing> standings{{"trusted", ConnectionLimiter::Standing::Trusted},
                                                                   {"priority", ConnectionLimiter::Standing::Priority},
                                                                   {"stranger", ConnectionLimiter::Standing::Stranger}};

        for (const QString &step : steps) {
            now += 1ms;
            const QStringList word = step.split(' ');
            const char *where = qPrintable(step);
            if (word[0].startsWith('+') || word[0].startsWith('-')) {
                const QString name = word[0].mid(1);
                auto slot = limiter.admit(address(word[1]), standings.value(word[2]));
                QVERIFY2(bool(slot) == word[0].startsWith('+'), where);
                if (!slot)
                    continue;
                slot->onEvicted = [&evicted, name] { evicted << name; };
                held[name] = std::move(slot);
                QCOMPARE(evicted.join(','), word.value(3).mid(1));
                if (!evicted.isEmpty())
                    QVERIFY2(held.at(evicted.first())->evicted(), where);
                evicted.clear();
            } else if (word[0] == "close") {
                held.erase(word[1]);
            } else if (word[0] == "idle") {
                held.at(word[1])->waitingForRequest();
            } else if (word[0] == "busy") {
                QVERIFY2(held.at(word[1])->requestBegins(true).kind == ConnectionLimiter::RequestTurn::Answered, where);
            } else if (word[0] == "ask") {
                const auto kind = held.at(word[1])->requestBegins(false).kind;
                QVERIFY2((kind == ConnectionLimiter::RequestTurn::Answered) == (word[2] == "yes"), where);
                QVERIFY2(kind != ConnectionLimiter::RequestTurn::TooMany, where);
            } else if (word[0] == "spare") {
                spared.insert(address(word[1]));
            } else if (word[0] == "wait") {
                now += std::chrono::milliseconds(word[1].toInt());
            } else if (word[0] == "open") {
                QVERIFY2(limiter.open() == word[1].toULongLong(), where);
            } else {
                QFAIL(where);
            }
        }
        held.clear();
        QCOMPARE(limiter.open(), std::size_t(0));
        QCOMPARE(limiter.openForStrangers(), std::size_t(0));
        // An IPv4-mapped address is the same peer.
        QVERIFY(limiter.admit(QHostAddress(QStringLiteral("::ffff:198.51.100.7")), false));
    }

    // Steps, one connection per address (a single letter):
    //   "ask A yes"      answered
    //   "ask A 429 2"    refused with 429, Retry-After 2 (seconds)
    //   "ask A closed"   a flood: closed unanswered
    //   "accept A yes|no" whether a new connection from A is let in
    //   "wait 500"       milliseconds pass (nothing else moves the clock)
    // Limits: per address 4 answered at once and one more every 2 s, then
    // 2 refusals at once and 2 more a second; all strangers together 6 at once
    // and one more a second, past which an address that has made fewer than 2
    // of its 4 requests is still answered.
    void strangersRequests_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("an address past its burst is refused, then closed; a pause brings it back")
            << QStringList{"ask A yes",    "ask A yes",   "ask A yes",    "ask A yes",    "ask A 429 2", "ask A 429 2",
                           "ask A closed", "accept A no", "ask A closed", "accept B yes", "wait 2000",   "accept A yes",
                           "ask A yes",    "ask A 429 2", "ask A 429 2",  "ask A closed"};
        QTest::newRow("an eager client that waits as told is answered again")
            << QStringList{"ask A yes", "ask A yes",   "ask A yes", "ask A yes", "ask A 429 2", "wait 2000",
                           "ask A yes", "ask A 429 2", "wait 4000", "ask A yes", "ask A yes",   "ask A 429 2"};
        QTest::newRow("past all strangers' share only quiet addresses are answered")
            << QStringList{"ask A yes",    "ask A yes",   "ask A yes", "ask A yes",   "ask B yes",
                           "ask B yes",    "ask B 429 1", "ask C yes", "ask C yes",   "ask C 429 1",
                           "accept C yes", "wait 1000",   "ask B yes", "ask B 429 1", "ask D yes"};
    }
    void strangersRequests()
    {
        QFETCH(QStringList, steps);
        TransportLimits limits;
        limits.untrustedRequestsPerSecond = 0.5;
        limits.untrustedRequestBurst = 4;
        limits.untrustedRefusalsPerSecond = 2;
        limits.untrustedRefusalBurst = 2;
        limits.strangersRequestsPerSecond = 1;
        limits.strangersRequestBurst = 6;
        limits.quietStrangerRequests = 2;
        std::chrono::steady_clock::time_point now{};
        ConnectionLimiter limiter(limits, [&now] { return now; });
        std::map<QString, std::unique_ptr<ConnectionLimiter::Slot>> held;
        const auto address = [](const QString &letter) {
            return QHostAddress(QStringLiteral("198.51.100.%1").arg(letter.at(0).unicode()));
        };
        for (const QString &step : steps) {
            const QStringList word = step.split(' ');
            const char *where = qPrintable(step);
            if (word[0] == "ask") {
                auto &slot = held[word[1]];
                if (!slot)
                    slot = limiter.admit(address(word[1]), false);
                QVERIFY2(slot, where);
                const ConnectionLimiter::RequestTurn turn = slot->requestBegins(false);
                const QString seen = turn.kind == ConnectionLimiter::RequestTurn::Answered ? QStringLiteral("yes")
                                     : turn.kind == ConnectionLimiter::RequestTurn::Closed
                                         ? QStringLiteral("closed")
                                         : QStringLiteral("429 %1").arg(turn.retryAfterSeconds);
                QCOMPARE(seen, word.mid(2).join(' '));
            } else if (word[0] == "accept") {
                QVERIFY2(bool(limiter.admit(address(word[1]), false)) == (word[2] == "yes"), where);
            } else if (word[0] == "wait") {
                now += std::chrono::milliseconds(word[1].toInt());
            } else {
                QFAIL(where);
            }
        }
    }

    void bodyPace()
    {
        using Clock = BodyPace::Clock;
        const Clock::time_point t0{};
        // 1000 bytes per 10 s window.
        BodyPace steady(1000, 10s, t0);
        QCOMPARE(steady.deadline(), t0 + 10s);
        // 600 bytes are short of 1000, but the next 600 bring the first window to 1200, which
        // moves the deadline on by one window.
        QVERIFY(steady.received(600, t0 + 4s));
        QVERIFY(steady.received(600, t0 + 9s));
        QCOMPARE(steady.deadline(), t0 + 20s); // this window has its bytes: the next one may be waited for
        QVERIFY(steady.received(1000, t0 + 19s));
        QVERIFY(steady.received(1, t0 + 20s)); // the second window had its 1000

        BodyPace trickle(1000, 10s, t0);
        for (int s = 1; s < 10; ++s)
            QVERIFY(trickle.received(10, t0 + std::chrono::seconds(s)));
        QVERIFY(!trickle.received(10, t0 + 10s)); // 100 bytes in the first window

        // 5000 bytes would cover five windows, but a surplus is not carried over: the window from
        // 10 s to 20 s got nothing, so the byte at 21 s comes too late.
        BodyPace burstThenSilence(1000, 10s, t0);
        QVERIFY(burstThenSilence.received(5000, t0 + 1s));
        QVERIFY(!burstThenSilence.received(1, t0 + 21s)); // a whole window brought nothing
    }

    // A page opened under a DNS name sends that name as Host even when the name resolves to this
    // machine, so names other than localhost are refused. A missing Host passes, but an empty one
    // or a repeated one does not.
    void hostHeader_data()
    {
        QTest::addColumn<QList<QByteArray>>("hosts");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("none") << QList<QByteArray>{} << true;
        QTest::newRow("IPv4") << QList<QByteArray>{"198.51.100.2"} << true;
        QTest::newRow("IPv4 with port") << QList<QByteArray>{"198.51.100.2:8999"} << true;
        QTest::newRow("IPv6") << QList<QByteArray>{"[fe80::1]"} << true;
        QTest::newRow("IPv6 with port") << QList<QByteArray>{"[::1]:8999"} << true;
        QTest::newRow("localhost") << QList<QByteArray>{"LocalHost:8999"} << true;
        QTest::newRow("a name") << QList<QByteArray>{"photos.example"} << false;
        QTest::newRow("a name with port") << QList<QByteArray>{"rebind.example:8999"} << false;
        QTest::newRow("a name that starts like an address") << QList<QByteArray>{"198.51.100.2.nip.example"} << false;
        QTest::newRow("short IPv4") << QList<QByteArray>{"127.1"} << false;
        QTest::newRow("empty") << QList<QByteArray>{""} << false;
        QTest::newRow("bad port") << QList<QByteArray>{"198.51.100.2:x"} << false;
        QTest::newRow("IPv6 without brackets") << QList<QByteArray>{"::1"} << false;
        QTest::newRow("unclosed bracket") << QList<QByteArray>{"[::1"} << false;
        QTest::newRow("two") << QList<QByteArray>{"198.51.100.2", "198.51.100.2"} << false;
    }
    void hostHeader()
    {
        QFETCH(QList<QByteArray>, hosts);
        QFETCH(bool, admitted);
        bhttp::fields header;
        // insert() adds a further field where set() would replace the first, so the row "two"
        // really carries two Host headers.
        for (const QByteArray &host : hosts)
            header.insert(bhttp::field::host, host.toStdString());
        QCOMPARE(hostIsAddressOrLocal(header), admitted);
    }

    // Only a lone "chunked", in any letter case, or no encoding at all counts as plain. Together
    // with a Content-Length it is refused, since two readers could then disagree on where the body
    // ends.
    void transferEncoding_data()
    {
        QTest::addColumn<QList<QByteArray>>("encodings");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("plain");
        QTest::newRow("none") << QList<QByteArray>{} << true << true;
        QTest::newRow("chunked") << QList<QByteArray>{"chunked"} << false << true;
        QTest::newRow("Chunked") << QList<QByteArray>{" Chunked "} << false << true;
        QTest::newRow("gzip") << QList<QByteArray>{"gzip"} << false << false;
        QTest::newRow("gzip, chunked") << QList<QByteArray>{"gzip, chunked"} << false << false;
        QTest::newRow("chunked, chunked") << QList<QByteArray>{"chunked, chunked"} << false << false;
        QTest::newRow("identity") << QList<QByteArray>{"identity"} << false << false;
        QTest::newRow("twice") << QList<QByteArray>{"chunked", "chunked"} << false << false;
        QTest::newRow("chunked with a length") << QList<QByteArray>{"chunked"} << true << false;
    }
    void transferEncoding()
    {
        QFETCH(QList<QByteArray>, encodings);
        QFETCH(bool, withLength);
        QFETCH(bool, plain);
        bhttp::fields header;
        for (const QByteArray &encoding : encodings)
            header.insert(bhttp::field::transfer_encoding, encoding.toStdString());
        if (withLength)
            header.insert(bhttp::field::content_length, "5");
        QCOMPARE(framingIsPlain(header), plain);
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The moc output is included below because
// the Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestConnectionLimits)
#include "test_connection_limits.moc"
