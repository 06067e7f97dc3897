// The program without a window, as on a home server: no display, no session
// bus. A new phone pairs through `--pairing` answered from a pipe, another
// through `--allow-next-phone`, a third is refused with Enter; the paired
// phone backs up, lists and downloads.
#include "program_fixture.h"
#include "raw_http.h"
#include "test_env.h"
#include "upload_form.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

using ombrix::test::RawHttp;
using ombrix::test::RawResponse;

namespace {

const QStringList kNoDesktop{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                             QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS")};

// A phone asking to pair: the answer comes only once someone decides, so it
// is asked on a thread of its own, over a blocking socket.
std::future<QByteArray> askToPair(const QByteArray &name, const QByteArray &uuid)
{
    return std::async(std::launch::async, [name, uuid] {
        QByteArray answer;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(8999);
        ::inet_pton(AF_INET, ombrix::test::kSandboxAddress, &server.sin_addr);
        // Longer than a question lives: the program answers first.
        timeval limit{90, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0) {
            const QByteArray body =
                R"({"deviceName":")" + name + R"(","deviceUuid":")" + uuid + R"(","platform":"android"})";
            const QByteArray request = "POST /connect HTTP/1.1\r\nHost: 198.51.100.2:8999\r\nConnection: close\r\n"
                                       "Content-Type: application/json\r\nContent-Length: " +
                                       QByteArray::number(body.size()) + "\r\n\r\n" + body;
            RawHttp::sendAll(fd, request.constData(), request.size());
            const QList<RawResponse> responses = RawHttp::readResponses(fd, 1);
            if (!responses.isEmpty())
                answer = QByteArray::number(responses.first().status) + ' ' + responses.first().body;
        } else {
            answer = "not connected: " + QByteArray::number(errno);
        }
        ::close(fd);
        return answer;
    });
}

bool answered(std::future<QByteArray> &future)
{
    return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

} // namespace

class TestHeadlessE2E : public QObject {
    Q_OBJECT

    ombrix::test::ProgramFixture program;
    QByteArray output;

    // A command of the same program, beside the running one, with its
    // environment.
    void command(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), program.home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), program.home());
        for (const QString &name : kNoDesktop)
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(ombrix::test::ProgramFixture::executable(), arguments);
    }

    bool logged(const QByteArray &text)
    {
        output += program.process().readAll();
        return output.contains(text);
    }

private slots:
    void initTestCase()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        for (const QString &name : kNoDesktop)
            program.unsetEnvironment(name);
        QVERIFY(program.start({QStringLiteral("--headless")}, QProcess::MergedChannels));
        // Serving on the sandbox's LAN address, and logging to standard output.
        QTRY_VERIFY_WITH_TIMEOUT(logged("start server at 198.51.100.2"), 20000);
        QCOMPARE(RawHttp(8999, ombrix::test::kSandboxAddress).post("/ping", "application/json", "{}").status, 200);
    }

    // Started as `ombrix-desktop --headless`, the same process became the
    // program built without the UI: a home server never maps Widgets.
    void runsWithoutTheWidgetsLibraries()
    {
        const QString proc = QStringLiteral("/proc/%1/").arg(program.process().processId());
        const QString exe = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
        QVERIFY2(exe.endsWith(QStringLiteral("/ombrix-desktop-headless")), qPrintable(exe));
        QFile maps(proc + QStringLiteral("maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY(!mapped.contains("libQt6Widgets"));
    }

    void aPhoneIsAllowedFromTheTerminalAndBacksUp()
    {
        std::future<QByteArray> pairing = askToPair("Pixel 8", "phone-a");
        QTRY_VERIFY2_WITH_TIMEOUT(logged("asks to pair"), output.right(3000).constData(), 20000);
        QProcess answer;
        command(answer, {QStringLiteral("--pairing")});
        answer.write("y\n");
        answer.closeWriteChannel();
        QVERIFY(answer.waitForFinished(20000));
        const QByteArray said = answer.readAllStandardOutput();
        QVERIFY2(said.contains("\"Pixel 8\" at 198.51.100.2, asked ") && said.contains("Allow? [y/N] Allowed."),
                 said.constData());
        QCOMPARE(answer.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(answered(pairing), 20000);
        QVERIFY2(pairing.get().contains("\"result\":\"success\""), "not paired");

        RawHttp phone(8999, ombrix::test::kSandboxAddress);
        const QByteArray form = ombrix::test::UploadForm()
                                    .text("assetId", "h-1")
                                    .text("createdTime", "1")
                                    .text("modifiedTime", "2")
                                    .file("; filename=\"h.jpg\"", "headless photo")
                                    .body();
        QCOMPARE(phone.post("/upload", ombrix::test::UploadForm::contentType(), form).body,
                 QByteArray(R"({"result":"success","id":"h-1"})"));
        const RawResponse all = phone.post("/assetIdList", "application/json", R"({"albumName":"","isAll":true})");
        QVERIFY2(all.body.contains("\"assetIdList\":[\"h-1\"]"), all.body.constData());
        QCOMPARE(phone.get("/file?id=h-1").body, QByteArray("headless photo"));
    }

    void theNextPhoneIsAllowedWithoutAQuestion()
    {
        QProcess allow;
        command(allow, {QStringLiteral("--allow-next-phone"), QStringLiteral("60")});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += allow.readAllStandardOutput()).contains("Waiting"), 20000);
        std::future<QByteArray> pairing = askToPair("Galaxy S24", "phone-b");
        QTRY_VERIFY_WITH_TIMEOUT(answered(pairing), 20000);
        const QByteArray paired = pairing.get();
        QVERIFY2(paired.contains("\"result\":\"success\""), paired.constData());
        // Ended already, perhaps, while the loop above turned.
        QTRY_COMPARE_WITH_TIMEOUT(allow.state(), QProcess::NotRunning, 20000);
        said += allow.readAllStandardOutput();
        QVERIFY2(said.contains("Paired \"Galaxy S24\" at 198.51.100.2."), said.constData());
        QCOMPARE(allow.exitCode(), 0);
    }

    // Last: the refused address is held back for a while.
    void enterRefuses()
    {
        std::future<QByteArray> pairing = askToPair("Stranger", "phone-s");
        output.clear();
        QTRY_VERIFY2_WITH_TIMEOUT(logged("asks to pair"), output.right(3000).constData(), 20000);
        QProcess answer;
        command(answer, {QStringLiteral("--pairing")});
        answer.write("\n");
        answer.closeWriteChannel();
        QVERIFY(answer.waitForFinished(20000));
        QVERIFY(answer.readAllStandardOutput().contains("Allow? [y/N] Refused."));
        QTRY_VERIFY_WITH_TIMEOUT(answered(pairing), 20000);
        QVERIFY(!pairing.get().contains("\"result\":\"success\""));
    }

    void cleanupTestCase() { program.stop(); }
};

QTEST_GUILESS_MAIN(TestHeadlessE2E)
#include "test_headless_e2e.moc"
