// The single-instance socket as the commands use it: a verb line reaches its
// handler; a peer of another user is dropped before it is read.
#include "core/control/single_instance.h"

#include "log_capture.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <cstring>

using namespace ombrix;

namespace {

// The client half, run in a process of its own as another user.
int runClient(const char *path)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(path));
    if (!socket.waitForConnected(5000))
        return 3;
    socket.write("probe {}\n");
    socket.waitForBytesWritten(5000);
    while (socket.waitForReadyRead(5000)) {
    }
    // What came back, if anything.
    std::fputs(socket.readAll().constData(), stdout);
    return 0;
}

struct Server {
    QTemporaryDir folder;
    SingleInstance instance{folder.path() + QStringLiteral("/socket")};
    QList<QJsonObject> heard;

    Server()
    {
        instance.answer("probe", [this](QLocalSocket *socket, const QJsonObject &argument) {
            heard << argument;
            socket->write("ok\n");
            socket->disconnectFromServer();
        });
    }
};

} // namespace

class TestControlSocket : public QObject {
    Q_OBJECT
private slots:
    void aVerbLineReachesItsHandler()
    {
        Server server;
        QVERIFY(server.instance.claim());
        QLocalSocket client;
        client.connectToServer(server.folder.path() + QStringLiteral("/socket"));
        QVERIFY(client.waitForConnected(5000));
        client.write("unknown verb\nprobe {\"a\":1}\n");
        QTRY_COMPARE(server.heard.size(), 1);
        QCOMPARE(server.heard.first().value(QStringLiteral("a")).toInt(), 1);
        QTRY_VERIFY(client.canReadLine());
        QCOMPARE(client.readLine(), QByteArray("ok\n"));
    }

    // A real client of another user: with the right to pass the folder's and
    // the socket's permissions (as root would have), so that only the peer
    // check stands between it and the verbs.
    void aClientOfAnotherUserIsRefused()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setpriv.isEmpty())
            QSKIP("needs root and setpriv to start a client of another user");
        Server server;
        QVERIFY(server.instance.claim());
        test::LogCapture log;
        QProcess client;
        client.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--inh-caps=+dac_override"),
                               QStringLiteral("--ambient-caps=+dac_override"), QCoreApplication::applicationFilePath(),
                               QStringLiteral("--as-client"), server.folder.path() + QStringLiteral("/socket")});
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
        if (client.exitCode() == 3)
            QSKIP("the other user's client could not connect at all");
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(client.readAllStandardOutput(), QByteArray());
        QVERIFY(server.heard.isEmpty());
        QVERIFY(
            log.contains(QStringLiteral("SingleInstance"), QStringLiteral("refused a connection from another user")));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--as-client") == 0) {
        QCoreApplication app(argc, argv);
        return runClient(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestControlSocket test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_control_socket.moc"
