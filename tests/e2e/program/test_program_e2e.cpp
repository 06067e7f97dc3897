// The real program, started the way a user starts it, inside the private
// network namespace: a "phone" on the same LAN hears its announcement and
// gets an answer from its server.
#include "program_fixture.h"
#include "raw_http.h"
#include "test_env.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTest>
#include <QUdpSocket>

using ombrix::test::RawHttp;

class TestProgramE2E : public QObject {
    Q_OBJECT
private slots:
    void phoneFindsAndReachesTheDesktop()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::AnyIPv4, 8889, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        QVERIFY(listener.joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251")),
                                            QNetworkInterface::interfaceFromName(QStringLiteral("lan0"))));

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
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"assetId\"\r\n\r\ne2e-1\r\n"
                                "--b\r\nContent-Disposition: form-data; name=\"createdTime\"\r\n\r\n1\r\n"
                                "--b\r\nContent-Disposition: form-data; name=\"modifiedTime\"\r\n\r\n2\r\n"
                                "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e2e.jpg\"\r\n"
                                "Content-Type: image/jpeg\r\n\r\nphoto\r\n--b--\r\n";
        QCOMPARE(phone.post("/upload", "multipart/form-data; boundary=b", form).body,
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
};

QTEST_GUILESS_MAIN(TestProgramE2E)
#include "test_program_e2e.moc"
