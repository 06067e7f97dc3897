#include "connection/trusted_peers.h"
#include "log_capture.h"

#include <QTest>

using namespace ombrix;
using ombrix::test::LogCapture;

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
        peers.trust(QHostAddress(trusted));
        QCOMPARE(peers.admits(QHostAddress(asking), "/file"), admitted);
        QCOMPARE(peers.isTrusted(QHostAddress(asking)), admitted);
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
