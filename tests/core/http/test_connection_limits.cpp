#include "core/http/body_pace.h"
#include "core/http/connection_limiter.h"
#include "core/http/request_screen.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace ombrix::http;
namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;

class TestConnectionLimits : public QObject {
    Q_OBJECT
private slots:
    void perAddressAndReservedSlots()
    {
        TransportLimits limits;
        limits.maxConnections = 12;
        limits.reservedForTrusted = 4;
        limits.maxPerUntrustedAddress = 3;
        limits.maxPerTrustedAddress = 6;
        ConnectionLimiter limiter(limits);
        std::vector<std::unique_ptr<ConnectionLimiter::Slot>> held;
        const QHostAddress stranger(QStringLiteral("198.51.100.7"));
        const QHostAddress phone(QStringLiteral("198.51.100.9"));

        // A stranger gets its few; its IPv4-mapped form is the same peer.
        for (int i = 0; i < 3; ++i)
            held.push_back(limiter.admit(stranger, false));
        QVERIFY(held.back());
        QVERIFY(!limiter.admit(stranger, false));
        QVERIFY(!limiter.admit(QHostAddress(QStringLiteral("::ffff:198.51.100.7")), false));

        // Strangers together stop short of the slots kept for paired phones.
        const QHostAddress second(QStringLiteral("198.51.100.10"));
        const QHostAddress third(QStringLiteral("198.51.100.11"));
        for (int i = 0; i < 3; ++i)
            held.push_back(limiter.admit(second, false));
        for (int i = 0; i < 2; ++i)
            held.push_back(limiter.admit(third, false));
        QVERIFY(held.back());
        QCOMPARE(limiter.open(), std::size_t(8));
        QVERIFY(!limiter.admit(third, false)); // 8 for strangers: full
        held.pop_back();
        QVERIFY(limiter.admit(third, false)); // a place again (given back at once)

        // The phone still gets in, up to its own cap and the total.
        for (int i = 0; i < 5; ++i)
            held.push_back(limiter.admit(phone, true));
        QVERIFY(held.back());
        QCOMPARE(limiter.open(), std::size_t(12));
        QVERIFY(!limiter.admit(phone, true)); // the total is reached

        held.clear();
        QCOMPARE(limiter.open(), std::size_t(0));
        for (int i = 0; i < 6; ++i)
            held.push_back(limiter.admit(phone, true));
        QVERIFY(held.back());
        QVERIFY(!limiter.admit(phone, true)); // per trusted address
    }

    void bodyPace()
    {
        using Clock = BodyPace::Clock;
        const Clock::time_point t0{};
        // 1000 bytes per 10 s window.
        BodyPace steady(1000, 10s, t0);
        QCOMPARE(steady.deadline(), t0 + 10s);
        QVERIFY(steady.received(600, t0 + 4s));
        QVERIFY(steady.received(600, t0 + 9s));
        QCOMPARE(steady.deadline(), t0 + 20s); // this window has its bytes: the next one may be waited for
        QVERIFY(steady.received(1000, t0 + 19s));
        QVERIFY(steady.received(1, t0 + 20s)); // the second window had its 1000

        BodyPace trickle(1000, 10s, t0);
        for (int s = 1; s < 10; ++s)
            QVERIFY(trickle.received(10, t0 + std::chrono::seconds(s)));
        QVERIFY(!trickle.received(10, t0 + 10s)); // 100 bytes in the first window

        BodyPace burstThenSilence(1000, 10s, t0);
        QVERIFY(burstThenSilence.received(5000, t0 + 1s));
        QVERIFY(!burstThenSilence.received(1, t0 + 21s)); // a whole window brought nothing
    }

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
        for (const QByteArray &host : hosts)
            header.insert(bhttp::field::host, host.toStdString());
        QCOMPARE(hostIsAddressOrLocal(header), admitted);
    }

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

QTEST_GUILESS_MAIN(TestConnectionLimits)
#include "test_connection_limits.moc"
