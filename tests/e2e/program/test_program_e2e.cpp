// The real program, started the way a user starts it, inside the private
// network namespace: a "phone" on the same LAN hears its announcement and
// gets an answer from its server.
#include "program_fixture.h"
#include "raw_http.h"
#include "test_env.h"
#include "upload_form.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

using ombrix::test::RawHttp;

namespace {

// Listens as a phone on the sandbox's LAN does, for the announcements sent
// to the multicast group and to the subnet's broadcast address.
bool hearAnnouncements(QUdpSocket &listener)
{
    return listener.bind(QHostAddress::AnyIPv4, 8889, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
           listener.joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251")),
                                       QNetworkInterface::interfaceFromName(QStringLiteral("lan0")));
}

bool ip(const QString &command)
{
    return QProcess::execute(QStringLiteral("ip"), command.split(' ')) == 0;
}

bool pings(const char *address)
{
    return RawHttp(8999, address).post("/ping", "application/json", R"({"uuid":"phone"})").status == 200;
}

// What a phone hears: the "ip" of the latest announcement so far.
struct Announcements {
    QUdpSocket &listener;
    QByteArray latest;

    QByteArray latestIp()
    {
        while (listener.hasPendingDatagrams()) {
            const QByteArray data = listener.receiveDatagram().data();
            const qsizetype start = data.indexOf("\"ip\":\"") + 6;
            latest = data.mid(start, data.indexOf('"', start) - start);
        }
        return latest;
    }
};

} // namespace

class TestProgramE2E : public QObject {
    Q_OBJECT
private slots:
    void phoneFindsAndReachesTheDesktop()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        QUdpSocket listener;
        QVERIFY(hearAnnouncements(listener));

        ombrix::test::ProgramFixture program;
        // A phone paired in an earlier run: its heartbeat alone lets it at the catalogue.
        program.pairEarlier(QStringLiteral("phone"), QStringLiteral("Pixel 8"));
        QVERIFY(program.start());

        // The announcement names the address the server listens on.
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 15000);
        const QByteArray announcement = listener.receiveDatagram().data();
        QVERIFY2(announcement.startsWith("6657{\"ip\":\"198.51.100.2\""), announcement.constData());

        RawHttp phone(8999, ombrix::test::kSandboxAddress);
        // Nobody is trusted after a start until they pair or ping.
        QTRY_COMPARE_WITH_TIMEOUT(phone.post("/assetInfos", "application/json", "{}").status, 403, 15000);
        const auto pong = phone.post("/ping", "application/json", R"({"uuid":"phone"})");
        QCOMPARE(pong.body, QByteArray(R"({"result":"ok"})"));
        QCOMPARE(phone.post("/assetInfos", "application/json", "{}").body, QByteArray(R"({"albumInfos":[]})"));
        QVERIFY(QFile::exists(program.dataFolder() + "/default.sqlite"));

        // A photo lands in the backup folder inside the user's documents folder.
        const QByteArray form = ombrix::test::UploadForm()
                                    .text("assetId", "e2e-1")
                                    .text("createdTime", "1")
                                    .text("modifiedTime", "2")
                                    .file("; filename=\"e2e.jpg\"", "photo")
                                    .body();
        QCOMPARE(phone.post("/upload", ombrix::test::UploadForm::contentType(), form).body,
                 QByteArray(R"({"result":"success","id":"e2e-1"})"));
        QFile photo(program.backupFolder() + "/e2e.jpg");
        QVERIFY(photo.open(QIODevice::ReadOnly));
        QCOMPARE(photo.readAll(), QByteArray("photo"));
        // The whole library's list comes in chunks, as it is written.
        const auto all = phone.post("/assetIdList", "application/json", R"({"albumName":"","isAll":true})");
        QCOMPARE(all.header("Transfer-Encoding"), QByteArray("chunked"));
        QVERIFY(all.complete);
        const QByteArray expected = "{\"albumName\":\"\",\"curPage\":null,\"totalPage\":null,"
                                    "\"assetIdList\":[\"e2e-1\"],\"savedPathList\":[\"" +
                                    photo.fileName().toUtf8() + "\"]}";
        QCOMPARE(all.body, expected);
        QCOMPARE(program.process().state(), QProcess::Running);
    }

    // "--version" and "--help" print and leave before anything starts: no
    // instance socket, no store, no preferences, nothing announced or served.
    void versionAndHelpStartNothing_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("version") << "--version" << QByteArray("Ombrix Desktop ");
        QTest::newRow("help") << "--help" << QByteArray("Usage: ombrix-desktop [--autostart]\n");
    }
    void versionAndHelpStartNothing()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, printed);
        OMBRIX_REQUIRE_LAN_SANDBOX();
        QUdpSocket listener;
        QVERIFY(hearAnnouncements(listener));
        ombrix::test::ProgramFixture program;
        QVERIFY(program.start({argument}, QProcess::SeparateChannels));
        QVERIFY(program.process().waitForFinished(10000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        QVERIFY(program.process().readAllStandardOutput().startsWith(printed));
        QCOMPARE(program.process().readAllStandardError(), QByteArray());
        QCOMPARE(QDir(program.home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(ombrix::test::listeningOn(8999).isEmpty());
        // It has ended, so nothing more can come: whatever it sent is queued
        // on the listener already.
        QVERIFY(!listener.hasPendingDatagrams());
    }

    // Started before the network is up (a laptop whose Wi-Fi connects after
    // login), then moved to another network. Changes the sandbox's network,
    // so it runs last.
    void followsTheNetwork()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        QVERIFY(ip("addr flush dev lan0") && ip("link set lan0 down"));
        ombrix::test::ProgramFixture program;
        program.pairEarlier(QStringLiteral("phone"), QStringLiteral("Pixel 8"));
        QVERIFY(program.start({}, QProcess::MergedChannels));
        // Its first look at the network found none, and the server was told so.
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (output += program.process().readAll()).contains("no local IPv4 address; the server is not started"),
            output.right(3000).constData(), 20000);
        QCOMPARE(program.process().state(), QProcess::Running);
        QVERIFY(ombrix::test::listeningOn(8999).isEmpty());

        QVERIFY(ip("link set lan0 up") && ip("addr add 198.51.100.2/24 dev lan0") &&
                ip("route add 224.0.0.0/4 dev lan0"));
        QUdpSocket listener;
        QVERIFY(hearAnnouncements(listener));
        Announcements heard{listener, {}};
        QElapsedTimer sinceUp;
        sinceUp.start();
        QTRY_VERIFY_WITH_TIMEOUT(pings("198.51.100.2"), 10000);
        qInfo("reached 198.51.100.2 %lld ms after it appeared", sinceUp.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(heard.latestIp(), QByteArray("198.51.100.2"), 10000);

        // Another network: 198.51.100.2 stays on this computer, on an
        // interface listed after the new address's, so only the program's
        // choice decides where it listens.
        QVERIFY(ip("addr del 198.51.100.2/24 dev lan0") && ip("addr add 203.0.113.2/24 dev lan0"));
        QVERIFY(ip("link add lan2 type veth peer name lan3") && ip("addr add 198.51.100.2/24 dev lan2") &&
                ip("link set lan2 up") && ip("link set lan3 up"));
        QTRY_VERIFY_WITH_TIMEOUT(pings("203.0.113.2"), 10000);
        QCOMPARE(ombrix::test::listeningOn(8999), QList<QHostAddress>{QHostAddress(QStringLiteral("203.0.113.2"))});
        QTcpSocket old;
        old.connectToHost(QStringLiteral("198.51.100.2"), 8999);
        QVERIFY(!old.waitForConnected(5000));
        QCOMPARE(old.error(), QAbstractSocket::ConnectionRefusedError);
        QTRY_COMPARE_WITH_TIMEOUT(heard.latestIp(), QByteArray("203.0.113.2"), 10000);
        // The paired phone keeps its trust: its heartbeat from where it now
        // reaches the desktop opens the catalogue again.
        RawHttp phone(8999, "203.0.113.2");
        QCOMPARE(phone.post("/ping", "application/json", R"({"uuid":"phone"})").status, 200);
        QCOMPARE(phone.post("/assetInfos", "application/json", "{}").body, QByteArray(R"({"albumInfos":[]})"));

        QCOMPARE(program.process().state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestProgramE2E)
#include "test_program_e2e.moc"
