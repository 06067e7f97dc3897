// HTTP client stacks that phone apps really use, not written here, through a
// phone's whole flow against the real program in the network sandbox:
// pairing, a heartbeat, an upload, the library's list, the photo back and its
// thumbnail. One test function per stack (one ctest entry each), with rows:
//   paired    a phone paired in an earlier run; its pairing needs no question
//   newcomer  a phone never seen; the person at the desktop allows it
//   burst     an unpaired client's 100 heartbeats in a row on one connection
//   together  an unpaired client's 50 heartbeats sent at once
//   flood     the newcomer again, while the hostile benchmark's attacks run
//   pairing   (curl only) a newcomer asking every 3 s while ten strangers ask
//             to pair every 0.5 s and are refused: it must be asked for
//             within a minute
// Each client (clients/) writes every answer down; what they must be is
// checked here, in one place. desktop_user.cpp answers the pairing question.
#include "program_fixture.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

const QString kBase = QStringLiteral("http://198.51.100.2:8999");

struct Stack {
    QString name;
    // The flow's runs, each with its own upload: how the client sends it.
    QStringList variants;
    QString program;
    QStringList arguments;
    // Why it cannot run here (what to install); empty when it can.
    QString missing;
    // It writes down how many connections it opened: a pool of one must
    // carry the whole flow.
    bool oneConnection = false;
};

QString clients()
{
    return QStringLiteral(OMBRIX_INTEROP_SOURCE_DIR "/clients/");
}

bool runs(const QString &program, const QStringList &arguments)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(program, arguments);
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

Stack stackNamed(const QString &name)
{
    Stack stack{name, {}, {}, {}, {}};
    const QString install = QStringLiteral(" (scripts/install-deps test)");
    if (name == "curl") {
        stack.variants = {"expect", "noexpect", "http10"};
        stack.program = QStringLiteral("bash");
        stack.arguments = {clients() + "curl_client.sh"};
        if (QStandardPaths::findExecutable("curl").isEmpty())
            stack.missing = "needs curl" + install;
    } else if (name == "requests") {
        stack.variants = {"files", "chunked"};
        // Debian's own interpreter, whose requests is python3-requests,
        // whatever another python3 on PATH may carry.
        stack.program = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                          : QStandardPaths::findExecutable("python3");
        stack.arguments = {clients() + "requests_client.py"};
        if (stack.program.isEmpty() || !runs(stack.program, {"-c", "import requests"}))
            stack.missing = "needs python3-requests" + install;
    } else if (name == "fetch") {
        stack.variants = {"formdata", "stream"};
        stack.program = QStandardPaths::findExecutable("node");
        stack.arguments = {clients() + "fetch_client.mjs"};
        if (stack.program.isEmpty() ||
            !runs(stack.program, {"-e", "if (typeof fetch !== 'function' || typeof FormData !== 'function') "
                                        "process.exit(1)"}))
            stack.missing = "needs nodejs with a built-in fetch" + install;
    } else if (name == "okhttp" || name == "urlconnection") {
        const bool okhttp = name == "okhttp";
        stack.variants = okhttp ? QStringList{"multipart", "stream"} : QStringList{"fixed", "chunked"};
        stack.oneConnection = okhttp;
        stack.program = QStandardPaths::findExecutable("java");
        const QString classes = QStringLiteral(OMBRIX_INTEROP_JAVA_CLASSES);
        const QString main = okhttp ? QStringLiteral("OkHttpInterop") : QStringLiteral("UrlConnectionInterop");
        const QString jars = QStringLiteral(OMBRIX_INTEROP_OKHTTP_JARS);
        stack.arguments = {"-cp", okhttp ? classes + ":" + jars : classes, main};
        if (stack.program.isEmpty() || !QFile::exists(classes + "/" + main + ".class"))
            stack.missing = QStringLiteral("needs default-jdk-headless") + (okhttp ? " and libokhttp-java" : "") +
                            install + ", then a build";
    } else if (name == "go") {
        stack.variants = {"buffered", "pipe"};
        stack.program = QStringLiteral(OMBRIX_INTEROP_GO_CLIENT);
        if (!QFile::exists(stack.program))
            stack.missing = "needs golang-go" + install + ", then a build";
    }
    return stack;
}

// Defects a client stack meets today, fixed elsewhere: the row is expected
// to fail until the fix lands, and fails loudly once it passes.
struct KnownDefect {
    const char *stack; // nullptr: every stack
    const char *row;   // nullptr: every row
    const char *why;
};
const std::vector<KnownDefect> kKnownDefects = {};

// The hostile benchmark's attacks. Those that come at a fixed rate (bodies at
// 50 MB/s, 3,000 heartbeats a second) are set for a release build: under a
// sanitizer the program answers several times slower, and ThreadSanitizer
// made each of a phone's answers take seconds (curl's flow 70 s instead of
// 0.3 s). There only the attacks on the connections' shares run.
QStringList attacks()
{
#ifdef OMBRIX_INTEROP_SANITIZED
    return {"idle", "pool"};
#else
    return {"bodies", "idle", "pool", "flood"};
#endif
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What went wrong with one step's answer, or nothing.
QString stepProblem(const QString &folder, const QString &step, QByteArray *body)
{
    const QString stem = folder + "/" + step;
    if (QFile::exists(stem + ".error"))
        return step + ": " + QString::fromUtf8(readFile(stem + ".error")).trimmed();
    if (!QFile::exists(stem + ".status"))
        return step + ": never asked";
    const QByteArray status = readFile(stem + ".status").trimmed();
    *body = readFile(stem + ".body");
    if (status != "200")
        return step + ": status " + QString::fromLatin1(status) + ", " + QString::fromUtf8(body->left(200));
    return {};
}

// The flow a row's client runs.
QString clientMode(const QString &row)
{
    if (row == "flood")
        return QStringLiteral("newcomer");
    if (row == "pairing")
        return QStringLiteral("asking");
    return row;
}

struct Expected {
    QByteArray photo;
    QSize photoSize;
    QString uuid;
    QString name;
    QString mode;
};

QStringList checkFlow(const Stack &stack, const QString &out, const QString &home, const Expected &expected)
{
    QStringList problems;
    if (expected.mode == "burst" || expected.mode == "together") {
        // Heartbeats answered "ok", and the connections opened (-1: not known).
        const bool inARow = expected.mode == "burst";
        const QList<QByteArray> figures = readFile(out + "/" + expected.mode).simplified().split(' ');
        if (figures.size() != 2)
            return {expected.mode + ": nothing written"};
        if (figures[0] != (inARow ? "100" : "50"))
            problems << expected.mode + ": " + QString::fromLatin1(figures[0]) + " of " + (inARow ? "100" : "50") +
                            " heartbeats answered \"ok\"";
        if (inARow && figures[1] != "-1" && figures[1] != "1")
            problems << "burst: the client opened " + QString::fromLatin1(figures[1]) + " connections, not one";
        return problems;
    }

    const QString flowMode = expected.mode == "paired" ? QStringLiteral("paired") : QStringLiteral("newcomer");
    for (const QString &variant : stack.variants) {
        const QString folder = out + "/" + variant;
        const QString asset = stack.name + "-" + variant + "-" + clientMode(expected.mode);
        const QString fileName = stack.name + "-" + variant + " 照片.jpg";
        const auto problem = [&](const QString &text) { problems << variant + " " + text; };
        QByteArray body;
        const auto expectBody = [&](const QString &step, const QByteArray &wanted) {
            if (const QString p = stepProblem(folder, step, &body); !p.isEmpty())
                problem(p);
            else if (body != wanted)
                problem(step + ": " + QString::fromUtf8(body.left(200)) + ", not " + QString::fromUtf8(wanted));
        };
        // Refused before its body, as a stranger's upload must be: the client
        // reads the 403 whatever it was still sending.
        if (flowMode == "newcomer" && variant == stack.variants.first()) {
            if (QFile::exists(folder + "/refused.error") || !QFile::exists(folder + "/refused.status"))
                problem("refused: " + QString::fromUtf8(readFile(folder + "/refused.error")).trimmed());
            else if (const QByteArray status = readFile(folder + "/refused.status").trimmed(); status != "403")
                problem("refused: status " + QString::fromLatin1(status) + ", not 403");
        }
        expectBody("connect", R"({"code":200,"result":"success","message":""})");
        expectBody("ping", R"({"result":"ok"})");
        expectBody("upload", R"({"result":"success","id":")" + asset.toUtf8() + R"("})");

        if (const QString p = stepProblem(folder, "list", &body); !p.isEmpty()) {
            problem(p);
        } else {
            const QJsonObject list = QJsonDocument::fromJson(body).object();
            const QJsonArray ids = list.value("assetIdList").toArray();
            const QJsonArray paths = list.value("savedPathList").toArray();
            qsizetype at = -1;
            for (qsizetype i = 0; i < ids.size() && at < 0; ++i)
                at = ids[i].toString() == asset ? i : -1;
            if (at < 0 || paths.size() != ids.size())
                problem("list: " + asset + " is not listed with its path: " + QString::fromUtf8(body.left(300)));
            else if (readFile(paths[at].toString()) != expected.photo)
                problem("list: the stored file " + paths[at].toString() + " is not the photo sent");
            // Each stack writes a name with a space and Chinese in its own way;
            // the photo keeps the name it was sent with.
            else if (const QString stored = QFileInfo(paths[at].toString()).fileName(); stored != fileName)
                problem("list: stored as \"" + stored + "\", sent as \"" + fileName + "\"");
        }
        if (const QString p = stepProblem(folder, "file", &body); !p.isEmpty())
            problem(p);
        else if (body != expected.photo)
            problem("file: " + QString::number(body.size()) + " bytes, not the photo's " +
                    QString::number(expected.photo.size()));
        if (const QString p = stepProblem(folder, "thumbnail", &body); !p.isEmpty())
            problem(p);
        else if (const QImage thumbnail = QImage::fromData(body, "JPEG"); thumbnail.size() != expected.photoSize)
            problem("thumbnail: not a JPEG of the photo's size (" + QString::number(body.size()) + " bytes)");
    }
    if (stack.oneConnection) {
        // The newcomer's refused upload ends its connection (the body was not
        // read); nothing else may.
        const QByteArray wanted = flowMode == "newcomer" ? "2" : "1";
        const QByteArray opened = readFile(out + "/connections").trimmed();
        if (opened != wanted)
            problems << "the pool of one opened " + QString::fromLatin1(opened) + " connections, not " +
                            QString::fromLatin1(wanted);
    }

    // The person at the desktop was asked once for the new phone, never for
    // the paired one.
    QList<QByteArray> answers;
    for (const QByteArray &line : readFile(home + "/answers").split('\n'))
        if (line.contains(expected.name.toUtf8()))
            answers << line;
    const qsizetype wanted = flowMode == "newcomer" ? 1 : 0;
    if (answers.size() != wanted || (wanted && !answers[0].startsWith("allowed\t")))
        problems << "pairing questions: " + QString::fromUtf8(answers.join(" | ")) + " (expected " +
                        QString::number(wanted) + " allowed)";
    return problems;
}

QByteArray tail(const QString &path, int lines)
{
    const QList<QByteArray> all = readFile(path).split('\n');
    return all.mid(qMax(0, int(all.size()) - lines)).join('\n');
}

} // namespace

class TestInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        // A photo as phones take them: big enough to span many reads and
        // curl's own "Expect" threshold, detailed enough to re-encode.
        QImage image(1200, 900, QImage::Format_RGB32);
        QRandomGenerator random(29);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 255 / image.width(), y * 255 / image.height(), random.bounded(256)));
        QVERIFY(work_.isValid());
        photoPath_ = work_.filePath("photo.jpg");
        QVERIFY(image.save(photoPath_, "JPEG", 92));
        photo_ = readFile(photoPath_);
        photoSize_ = image.size();

        // The attackers' addresses of the hostile benchmark, on the sandbox's own LAN.
        QProcess ip;
        ip.start("ip", {"-batch", "-"});
        QVERIFY(ip.waitForStarted());
        for (int last = 3; last <= 173; ++last)
            ip.write("addr add 198.51.100." + QByteArray::number(last) + "/24 dev lan0\n");
        ip.closeWriteChannel();
        QVERIFY(ip.waitForFinished(30000));
        QCOMPARE(ip.exitCode(), 0);
    }

    void curl_data()
    {
        rows();
        QTest::newRow("pairing") << QStringLiteral("pairing");
    }
    void curl() { run("curl"); }
    void requests_data() { rows(); }
    void requests() { run("requests"); }
    void fetch_data() { rows(); }
    void fetch() { run("fetch"); }
    void okhttp_data() { rows(); }
    void okhttp() { run("okhttp"); }
    void urlconnection_data() { rows(); }
    void urlconnection() { run("urlconnection"); }
    void go_data() { rows(); }
    void go() { run("go"); }

private:
    static void rows()
    {
        QTest::addColumn<QString>("mode");
        for (const char *mode : {"paired", "newcomer", "burst", "together", "flood"})
            QTest::newRow(mode) << QString::fromLatin1(mode);
    }

    void run(const QString &stackName)
    {
        QFETCH(QString, mode);
        OMBRIX_REQUIRE_LAN_SANDBOX();
        const Stack stack = stackNamed(stackName);
        if (!stack.missing.isEmpty())
            QSKIP(qPrintable(stack.missing));

        ombrix::test::ProgramFixture program;
        const Expected expected{photo_, photoSize_, "interop-" + stack.name + "-" + mode, "Interop " + stack.name,
                                mode};
        if (mode == "paired")
            program.pairEarlier(expected.uuid, expected.name);
        program.setEnvironment("LD_PRELOAD", QStringLiteral(OMBRIX_INTEROP_DESKTOP_USER));
        program.setEnvironment("OMBRIX_INTEROP_ALLOW", expected.name);
        program.setEnvironment("OMBRIX_INTEROP_ANSWERS", program.home() + "/answers");
        // The preloaded user comes before the sanitizer's runtime, which it links too.
        program.setEnvironment("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        const QString log = program.home() + "/program.log";
        program.process().setStandardOutputFile(log);
        QVERIFY(program.start({}, QProcess::MergedChannels));
        QTRY_VERIFY_WITH_TIMEOUT(!ombrix::test::listeningOn(8999).isEmpty(), 20000);

        QElapsedTimer clock;
        clock.start();
        QProcess flood;
        if (mode == "flood" || mode == "pairing") {
            flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            flood.start(QStringLiteral(OMBRIX_INTEROP_FLOOD),
                        QStringList{"8999", "120"} + (mode == "pairing" ? QStringList{"pairing"} : attacks()));
            QVERIFY(flood.waitForStarted());
            QByteArray said;
            while (!said.contains("under way\n") && flood.waitForReadyRead(30000))
                said += flood.readAllStandardOutput();
            QVERIFY2(said.contains("under way\n"), said.constData());
            qInfo("the attacks under way after %lld ms", clock.restart());
        }

        const QString out = program.home() + "/client";
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(stack.program,
                     stack.arguments + QStringList{kBase, expected.uuid, expected.name,
                                                   clientMode(mode), photoPath_, out});
        QVERIFY2(client.waitForStarted(), qPrintable(stack.program));
        const bool ended = client.waitForFinished(100000);
        if (!ended)
            client.kill();
        const QByteArray said = client.readAll();
        qInfo("the client's flow took %lld ms", clock.restart());

        if (flood.state() != QProcess::NotRunning) {
            flood.closeWriteChannel();
            if (!flood.waitForFinished(30000))
                flood.kill();
            qInfo("beside it (stopped in %lld ms): %s", clock.restart(),
                  flood.readAllStandardOutput().simplified().constData());
        }
        QVERIFY2(ended && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, said.constData());
        QCOMPARE(program.process().state(), QProcess::Running);

        const QStringList problems = checkFlow(stack, out, program.home(), expected);
        if (!problems.isEmpty())
            qInfo("%s\nthe program's last lines:\n%s", said.constData(), tail(log, 20).constData());
        for (const KnownDefect &defect : kKnownDefects) {
            if ((!defect.stack || stack.name == defect.stack) && (!defect.row || mode == defect.row)) {
                QEXPECT_FAIL("", defect.why, Abort);
                break;
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    QTemporaryDir work_;
    QString photoPath_;
    QByteArray photo_;
    QSize photoSize_;
};

QTEST_GUILESS_MAIN(TestInterop)
#include "test_interop.moc"
