// `ombrix-desktop --status`, `--set` and `--forget` against the real program
// while it runs (it is asked through its instance socket and acts at once),
// and against the stored state when it does not.
#include "program_fixture.h"
#include "raw_http.h"
#include "test_env.h"
#include "upload_form.h"

#include <QDir>
#include <QFile>
#include <QTest>

using ombrix::test::RawHttp;

namespace {

using Ran = ombrix::test::CommandRun;

QByteArray upload(RawHttp &phone, const QByteArray &id, const QByteArray &name)
{
    const QByteArray form = ombrix::test::UploadForm()
                                .text("assetId", id)
                                .text("albumName", "Camera")
                                .text("createdTime", "1700000000000")
                                .text("modifiedTime", "1700000000000")
                                .file("; filename=\"" + name + "\"", QByteArray(5000, 'j'))
                                .body();
    return phone.post("/upload", ombrix::test::UploadForm::contentType(), form).body;
}

} // namespace

class TestControlE2e : public QObject {
    Q_OBJECT
private slots:
    void whileItRuns()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        ombrix::test::ProgramFixture program;
        program.pairEarlier(QStringLiteral("phone"), QStringLiteral("Pixel 8"));
        QVERIFY(program.start());
        RawHttp phone(8999, ombrix::test::kSandboxAddress);
        QTRY_COMPARE_WITH_TIMEOUT(phone.post("/ping", "application/json", R"({"uuid":"phone"})").status, 200, 15000);
        QCOMPARE(upload(phone, "P1", "one.jpg"), QByteArray(R"({"result":"success","id":"P1"})"));

        Ran status = program.runCommand({"--status"});
        QVERIFY2(status.exitCode == 0, qPrintable(status.all()));
        for (const QString &expected :
             {QStringLiteral("Serving: http://198.51.100.2:8999"), QStringLiteral("Pixel 8 (phone): "),
              QStringLiteral("Backup folder: ") + program.backupFolder(), QStringLiteral("State: available"),
              QStringLiteral("Month folders: off"), QStringLiteral("Last backup: one.jpg"),
              QStringLiteral("Backup check: ")})
            QVERIFY2(status.out.contains(expected), qPrintable(expected + " in\n" + status.out));

        // Month folders on: the next upload is sorted, and the program says so.
        QCOMPARE(program.runCommand({"--set", "month-folders=on"}).exitCode, 0);
        QCOMPARE(upload(phone, "P2", "two.jpg"), QByteArray(R"({"result":"success","id":"P2"})"));
        QVERIFY(QFile::exists(program.backupFolder() + "/2023/11/two.jpg"));
        QVERIFY(program.runCommand({"--status"}).out.contains("Month folders: on"));

        // Folders that cannot be the backup folder, each with its reason.
        const QString aFile = program.home() + "/a-file";
        QFile(aFile).open(QIODevice::WriteOnly);
        const QList<std::pair<QString, QString>> refused = {
            {"backup-folder=relative/path", "absolute path"},
            {"backup-folder=" + program.home() + "/not-there", "there is no folder"},
            {"backup-folder=" + aFile, "is not a folder"},
            {"month-folders=maybe", "on or off"},
            {"language=fr", "en or zh"},
            {"colour=blue", "unknown setting"},
        };
        for (const auto &[setting, why] : refused) {
            const Ran set = program.runCommand({"--set", setting});
            QCOMPARE(set.exitCode, 2);
            QVERIFY2(set.err.contains(why), qPrintable(setting + ": " + set.all()));
        }

        // A new folder takes the marker and the next upload.
        const QString other = program.home() + "/elsewhere";
        QVERIFY(QDir().mkpath(other));
        const Ran moved = program.runCommand({"--set", "backup-folder=" + other});
        QVERIFY2(moved.exitCode == 0, qPrintable(moved.all()));
        QVERIFY(QFile::exists(other + "/.ombrix-backup-folder"));
        QCOMPARE(upload(phone, "P3", "three.jpg"), QByteArray(R"({"result":"success","id":"P3"})"));
        QVERIFY(QFile::exists(other + "/2023/11/three.jpg"));
        QVERIFY(program.runCommand({"--status"}).out.contains("Backup folder: " + other));

        // Forgotten: no longer listed, and its heartbeat no longer trusted.
        const Ran forgot = program.runCommand({"--forget", "pixel 8"});
        QVERIFY2(forgot.exitCode == 0, qPrintable(forgot.all()));
        QVERIFY(program.runCommand({"--status"}).out.contains("Paired phones: none"));
        QCOMPARE(phone.post("/assetInfos", "application/json", "{}").status, 403);
        QCOMPARE(program.process().state(), QProcess::Running);
    }

    void withNothingRunning()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        ombrix::test::ProgramFixture program;
        program.pairEarlier(QStringLiteral("a"), QStringLiteral("Galaxy"));
        program.pairEarlier(QStringLiteral("b"), QStringLiteral("Galaxy"));

        // Two phones of one name: neither is forgotten, both are listed.
        Ran forget = program.runCommand({"--forget", "Galaxy"});
        QCOMPARE(forget.exitCode, 2);
        QVERIFY2(forget.err.contains("Galaxy (a)") && forget.err.contains("Galaxy (b)"), qPrintable(forget.all()));
        QCOMPARE(program.runCommand({"--forget", "nobody"}).exitCode, 2);
        QCOMPARE(program.runCommand({"--forget", "a"}).exitCode, 0);

        QCOMPARE(program.runCommand({"--set", "month-folders=on"}).exitCode, 0);
        QCOMPARE(program.runCommand({"--set", "language=zh"}).exitCode, 0);
        const Ran status = program.runCommand({"--status"});
        QVERIFY2(status.exitCode == 0, qPrintable(status.all()));
        for (const QString &expected :
             {QStringLiteral("Serving: not running"), QStringLiteral("Galaxy (b)"), QStringLiteral("Month folders: on"),
              QStringLiteral("Language: zh"), QStringLiteral("Last backup: none yet")})
            QVERIFY2(status.out.contains(expected), qPrintable(expected + " in\n" + status.out));
        QVERIFY(!status.out.contains("Galaxy (a)"));

        // The program started afterwards finds them stored.
        QVERIFY(program.start());
        RawHttp phone(8999, ombrix::test::kSandboxAddress);
        QTRY_COMPARE_WITH_TIMEOUT(phone.post("/ping", "application/json", R"({"uuid":"b"})").status, 200, 15000);
        const Ran running = program.runCommand({"--status"});
        QVERIFY2(running.out.contains("Serving: http://") && running.out.contains("Month folders: on") &&
                     running.out.contains("Language: zh") && !running.out.contains("Galaxy (a)"),
                 qPrintable(running.out));
    }

    // A paired phone chose its own UUID as well as its name: neither may
    // reach the terminal as control characters when it is forgotten.
    void phoneTextsCannotSteerTheTerminal()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        ombrix::test::ProgramFixture program;
        program.pairEarlier(QStringLiteral("one\x1b[2J"), QStringLiteral("Twin"));
        program.pairEarlier(QStringLiteral("two\x1b]0;owned\x07"), QStringLiteral("Twin"));

        const Ran several = program.runCommand({"--forget", "Twin"});
        QCOMPARE(several.exitCode, 2);
        QVERIFY2(several.err.contains("Twin (one") && several.err.contains("Twin (two"), qPrintable(several.all()));
        QVERIFY2(!several.all().contains(QChar(0x1b)) && !several.all().contains(QChar(0x07)),
                 qPrintable(several.all()));

        const Ran forgot = program.runCommand({"--forget", "one\x1b[2J"});
        QVERIFY2(forgot.exitCode == 0 && forgot.out.contains("Forgot Twin (one"), qPrintable(forgot.all()));
        QVERIFY2(!forgot.all().contains(QChar(0x1b)), qPrintable(forgot.all()));
    }
};

QTEST_GUILESS_MAIN(TestControlE2e)
#include "test_control_e2e.moc"
