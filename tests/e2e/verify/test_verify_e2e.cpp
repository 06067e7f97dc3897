// `ombrix-desktop --verify [--full]` against a real backup: with no program
// running it checks on its own; with the program running it asks it. Its
// exit code says whether every photo is intact.
#include "program_fixture.h"
#include "raw_http.h"
#include "test_env.h"
#include "upload_form.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using ombrix::test::RawHttp;

namespace {

QByteArray form(const QByteArray &assetId, const QByteArray &name, const QByteArray &bytes)
{
    return ombrix::test::UploadForm()
        .text("assetId", assetId)
        .text("albumName", "Camera")
        .text("createdTime", "1")
        .text("modifiedTime", "2")
        .file("; filename=\"" + name + "\"", bytes)
        .body();
}

ombrix::test::CommandRun verify(const ombrix::test::ProgramFixture &program, QStringList arguments)
{
    arguments.prepend(QStringLiteral("--verify"));
    return program.runCommand(arguments);
}

} // namespace

class TestVerifyE2e : public QObject {
    Q_OBJECT
private slots:
    void verifiesWithAndWithoutTheProgram()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        ombrix::test::ProgramFixture program;
        program.pairEarlier(QStringLiteral("phone"), QStringLiteral("Pixel 8"));
        QVERIFY(program.start());
        RawHttp phone(8999, ombrix::test::kSandboxAddress);
        QTRY_COMPARE_WITH_TIMEOUT(phone.post("/ping", "application/json", R"({"uuid":"phone"})").status, 200, 15000);
        const QByteArray first(20000, 'a'), second(30000, 'b');
        QCOMPARE(phone.post("/upload", ombrix::test::UploadForm::contentType(), form("P1", "one.jpg", first)).body,
                 QByteArray(R"({"result":"success","id":"P1"})"));
        QCOMPARE(phone.post("/upload", ombrix::test::UploadForm::contentType(), form("P2", "two.jpg", second)).body,
                 QByteArray(R"({"result":"success","id":"P2"})"));
        program.stop();

        // Without the program: all intact.
        ombrix::test::CommandRun result = verify(program, {});
        QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
        QVERIFY2(result.out.contains(QStringLiteral("Checked 2 photos")), qPrintable(result.out));
        QVERIFY(!result.err.contains(QStringLiteral("running")));

        // A byte flipped, size and time kept: only a full check sees it.
        const QString two = program.backupFolder() + QStringLiteral("/two.jpg");
        struct stat before {};
        ::stat(QFile::encodeName(two).constData(), &before);
        {
            QFile file(two);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(100);
            file.write("c");
        }
        const timespec times[2] = {before.st_mtim, before.st_mtim};
        ::utimensat(AT_FDCWD, QFile::encodeName(two).constData(), times, 0);
        QCOMPARE(verify(program, {}).exitCode, 0);
        result = verify(program, {QStringLiteral("--full")});
        QVERIFY2(result.exitCode == 1, qPrintable(result.out + result.err));
        QVERIFY2(result.out.contains(QStringLiteral("damaged: ") + two), qPrintable(result.out));

        // With the program running: it is asked, and a missing file is found.
        QVERIFY(QFile::remove(program.backupFolder() + QStringLiteral("/one.jpg")));
        QVERIFY(program.start({}, QProcess::MergedChannels));
        // The start's own pass judges every record: it waits for the backup
        // folders, which the preferences name, rather than finding none known.
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += program.process().readAll()).contains("quick check done"), 15000);
        const QByteArray pass = log.mid(log.indexOf("quick check done")).split('\n').first();
        QVERIFY2(pass.contains("2 records, 1 missing") && pass.endsWith(" 0 not judged"), pass.constData());
        // Its socket listens before the server starts.
        QTRY_COMPARE_WITH_TIMEOUT(phone.post("/ping", "application/json", R"({"uuid":"phone"})").status, 200, 15000);
        result = verify(program, {});
        QVERIFY2(result.err.contains(QStringLiteral("Asking the running")), qPrintable(result.err));
        QVERIFY2(result.exitCode == 1, qPrintable(result.out + result.err));
        QVERIFY2(result.out.contains(QStringLiteral("missing: ") + program.backupFolder() + QStringLiteral("/one.jpg")),
                 qPrintable(result.out));
        QVERIFY2(result.out.contains(QStringLiteral("damaged: ") + two), qPrintable(result.out));

        // The phone, told they are not here, sends both again.
        QCOMPARE(phone.post("/upload", ombrix::test::UploadForm::contentType(), form("P1", "one.jpg", first)).body,
                 QByteArray(R"({"result":"success","id":"P1"})"));
        QCOMPARE(phone.post("/upload", ombrix::test::UploadForm::contentType(), form("P2", "two.jpg", second)).body,
                 QByteArray(R"({"result":"success","id":"P2"})"));
        result = verify(program, {QStringLiteral("--full")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
        QVERIFY2(result.err.contains(QStringLiteral("Asking the running")), qPrintable(result.err));
        QVERIFY2(result.out.contains(QStringLiteral("2 sent again")), qPrintable(result.out));
        QVERIFY(QFile::exists(program.backupFolder() + QStringLiteral("/.damaged/two.jpg")));
        QCOMPARE(program.process().state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestVerifyE2e)
#include "test_verify_e2e.moc"
