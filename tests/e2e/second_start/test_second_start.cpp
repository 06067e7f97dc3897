// Starting the real program a second time: the second start hands over to the
// first and exits, and the first keeps serving on its port.
#include "raw_http.h"
#include "test_env.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using ombrix::test::RawHttp;

namespace {

void startProgram(QProcess &program, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    // The instance socket lives here; a fresh folder keeps the test away from
    // a copy the user may be running.
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(OMBRIX_DESKTOP_EXE), {});
}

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
        QTemporaryDir home;
        QProcess first;
        startProgram(first, home.path());
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(answersPing(), 15000);

        QProcess second;
        startProgram(second, home.path());
        QVERIFY(second.waitForFinished(10000));
        const QByteArray output = second.readAll();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("already running"), output.constData());
        // It never got as far as the server: no failed bind on the taken port.
        QVERIFY2(!output.contains("8999"), output.constData());

        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(answersPing());

        first.terminate();
        if (!first.waitForFinished(5000))
            first.kill();
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "test_second_start.moc"
