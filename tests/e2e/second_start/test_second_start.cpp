// Starting the real program a second time: the second start hands over to the
// first and exits, and the first keeps serving on its port.
#include "program_fixture.h"
#include "raw_http.h"
#include "test_env.h"
#include "core/control/app_id.h"
#include "core/control/single_instance.h"

#include <QProcess>
#include <QTest>

using ombrix::test::RawHttp;

namespace {

bool answersPing()
{
    RawHttp phone(8999, ombrix::test::kSandboxAddress);
    return phone.post("/ping", "application/json", R"({"uuid":"phone"})").status == 200;
}

} // namespace

class TestSecondStart : public QObject {
    Q_OBJECT
private slots:
    void secondStartHandsOverAndExits()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        ombrix::test::ProgramFixture first;
        QVERIFY(first.start({}, QProcess::MergedChannels));
        QTRY_VERIFY_WITH_TIMEOUT(answersPing(), 15000);

        // Started again by the same user: same home, same instance socket.
        QProcess second;
        second.setProcessEnvironment(first.process().processEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(ombrix::test::ProgramFixture::executable(), {});
        QVERIFY(second.waitForFinished(10000));
        const QByteArray output = second.readAll();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("already running"), output.constData());
        // It never got as far as the server: no failed bind on the taken port.
        QVERIFY2(!output.contains("8999"), output.constData());

        QCOMPARE(first.process().state(), QProcess::Running);
        QVERIFY(answersPing());
    }

    // The user's instance runs without a window (the service): a window's
    // start says so, points to stopping it, and starts no second server.
    void aWindowStartWhileTheServiceRunsSaysSo()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        ombrix::test::ProgramFixture program;
        // The fixture's runtime folder is its home: the service's socket is there.
        ombrix::SingleInstance service(program.home() + u'/' + ombrix::appId());
        QVERIFY(service.claim());

        QProcess window;
        window.setProcessEnvironment(program.environment());
        window.setProcessChannelMode(QProcess::MergedChannels);
        window.start(ombrix::test::ProgramFixture::executable(), {});
        // This process answers it: its event loop must run meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(window.state() == QProcess::NotRunning, 15000);
        const QByteArray output = window.readAll();
        QVERIFY2(window.exitCode() == 1, output.constData());
        QVERIFY2(output.contains("systemctl --user stop ombrix-desktop"), output.constData());
        QVERIFY2(!output.contains("8999"), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "test_second_start.moc"
