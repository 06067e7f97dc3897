// One running program per user: a second start hands over and exits, and a
// socket left behind by a crash does not stand in the way.
#include "core/control/single_instance.h"

#include <QFile>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ombrix;

namespace {

// What a crashed instance leaves: a socket file that nobody listens on.
bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // The path must be shorter than sun_path, not just as long, to leave room for the closing
    // zero. That zero is already there, since `address` was cleared when it was made.
    if (fd < 0 || bytes.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    // bind() creates the file and close() leaves it in place. As listen() was never called, a
    // client finds the file but is refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void secondStartHandsOverAndTheFirstKeepsListening()
    {
        // A folder of its own keeps the socket apart from that of a program the user may have
        // running.
        QTemporaryDir runtime;
        const QString name = runtime.path() + "/org.ombrix.Desktop";
        SingleInstance first(name);
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        QVERIFY(first.claim());

        // Two rounds, because answering one start must not end the listening. `start` is also the
        // total of requests expected so far: 1, then 2.
        for (int start = 1; start <= 2; ++start) {
            SingleInstance second(name);
            QVERIFY(!second.claim());
            QTRY_COMPARE(shows.count(), start);
        }
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir runtime;
        const QString name = runtime.path() + "/org.ombrix.Desktop";
        QVERIFY(leaveStaleSocket(name));
        // Makes sure the leftover really is dead before the claim. If something answered here, the
        // test would prove nothing about stale sockets.
        QLocalSocket probe;
        probe.connectToServer(name);
        QVERIFY(!probe.waitForConnected(1000));

        SingleInstance restarted(name);
        QSignalSpy shows(&restarted, &SingleInstance::showRequested);
        QVERIFY(restarted.claim());
        // This failed claim does two jobs: it shows that the replaced socket is listening, and it
        // sends the request counted on the next line.
        QVERIFY(!SingleInstance(name).claim());
        QTRY_COMPARE(shows.count(), 1);
    }

    // Only the exact request counts; other lines are passed over without effect.
    void otherBytesAreIgnored()
    {
        QTemporaryDir runtime;
        const QString name = runtime.path() + "/org.ombrix.Desktop";
        SingleInstance first(name);
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        QVERIFY(first.claim());

        QLocalSocket stray;
        stray.connectToServer(name);
        QVERIFY(stray.waitForConnected(1000));
        // Lines are read in order: once the real request after them is
        // answered, the stray ones have been read and have done nothing.
        stray.write(QByteArray(100, 'x') + "\nshowing\n" + SingleInstance::request("show"));
        QVERIFY(stray.waitForBytesWritten(1000));
        QTRY_VERIFY(stray.canReadLine());
        QCOMPARE(shows.count(), 1);
        QVERIFY(!SingleInstance(name).claim());
        QTRY_COMPARE(shows.count(), 2);
    }

    // A start that wants a window learns when the running instance has none
    // (the service), and does not take it for a window it raised.
    void secondStartLearnsWhetherTheFirstHasAWindow()
    {
        for (const bool hasWindow : {true, false}) {
            QTemporaryDir runtime;
            const QString name = runtime.path() + "/org.ombrix.Desktop";
            SingleInstance first(name);
            first.setHasWindow(hasWindow);
            QVERIFY(first.claim());
            // The second start waits for the first's answer, which this
            // thread's event loop gives.
            auto second = std::async(std::launch::async, [name] {
                SingleInstance start(name);
                return std::pair{start.claim(), start.otherIsHeadless()};
            });
            QTRY_VERIFY(second.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
            QCOMPARE(second.get(), std::pair(false, !hasWindow));
        }
    }

    // A registered verb gets its JSON arguments and the conversation; a
    // verb nobody registered, or arguments that are not an object, get nothing.
    void verbsAnswerWithTheirArguments()
    {
        QTemporaryDir runtime;
        const QString name = runtime.path() + "/org.ombrix.Desktop";
        SingleInstance first(name);
        QVERIFY(first.claim());
        QJsonObject received;
        first.answer("set", [&received](QLocalSocket *socket, const QJsonObject &arguments) {
            received = arguments;
            socket->write("{\"ok\":true}\n");
        });

        QLocalSocket client;
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(1000));
        client.write("unknown {}\nset [1]\n");
        client.write(SingleInstance::request("set", {{"key", "language"}, {"value", "zh"}}));
        QTRY_VERIFY(client.canReadLine());
        QCOMPARE(client.readLine(), QByteArray("{\"ok\":true}\n"));
        QCOMPARE(received.value("value").toString(), QStringLiteral("zh"));
    }

    void defaultNameIsInTheUsersRuntimeFolder()
    {
        QTemporaryDir runtime;
        // This changes the environment of the whole process. The other tests pass their names
        // explicitly, so they do not depend on it.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(SingleInstance::defaultServerName(), runtime.path() + "/org.ombrix.Desktop");
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
