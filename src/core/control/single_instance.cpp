#include "core/control/single_instance.h"

#include "core/control/app_id.h"
#include "core/control/peer_credentials.h"
#include "core/log/xlog.h"

#include <QDir>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace ombrix {

namespace {

const QString tag = QStringLiteral("SingleInstance");
const QByteArray showMessage = QByteArrayLiteral("show\n");
const QByteArray verifyMessage = QByteArrayLiteral("verify\n");
const QByteArray verifyFullMessage = QByteArrayLiteral("verify full\n");
// The running instance's answer to "show".
const QByteArray windowAnswer = QByteArrayLiteral("window\n");
const QByteArray headlessAnswer = QByteArrayLiteral("headless\n");

// claim() runs before the event loop and the window exist, so it may wait on
// the socket; these bounds keep a hung first instance from stalling a start.
constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 1000;
// A lock older than this belongs to a start that hung while claiming.
constexpr int staleLockMs = 10000;

QString userSuffix()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , serverName_(std::move(serverName))
{
}

QString SingleInstance::defaultServerName()
{
#ifdef Q_OS_UNIX
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + u'/' + appId();
    return QDir::tempPath() + u'/' + appId() + u'-' + userSuffix();
#else
    // A pipe name, not a path: the user's name keeps users apart.
    return appId() + u'-' + userSuffix();
#endif
}

bool SingleInstance::claim()
{
    // Looking for a running instance and starting to listen must be one step:
    // two starts at the same moment would otherwise both find nothing, and the
    // second would remove the first one's socket. QLockFile also recovers from
    // a lock left by a crash (its process is gone).
    const QString lockPath = serverName_.contains(u'/')
                                 ? serverName_ + QStringLiteral(".lock")
                                 : QDir::tempPath() + u'/' + serverName_ + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(staleLockMs);
    if (!lock.tryLock(connectTimeoutMs + writeTimeoutMs + 1000)) {
        XLog::d(QStringLiteral("another start holds ") + lockPath, tag);
        return false;
    }

    if (handOver())
        return false;

    // Nobody answered: whatever socket file is there was left by a process
    // that ended without removing it.
    QLocalServer::removeServer(serverName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) {
        // Without the socket the program still works; only a second start
        // would not find it.
        XLog::d(QStringLiteral("cannot listen on ") + serverName_ + QStringLiteral(": ") + server_->errorString(), tag);
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

bool SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(showMessage);
    if (!socket.waitForBytesWritten(writeTimeoutMs)) {
        XLog::d(QStringLiteral("the running instance did not take the request"), tag);
    }
    // It says whether it has a window; an instance that says nothing (or
    // hung) is taken for one, as before it could say.
    while (!socket.canReadLine() && socket.waitForReadyRead(writeTimeoutMs)) {
    }
    otherIsHeadless_ = socket.canReadLine() && socket.readLine() == headlessAnswer;
    socket.disconnectFromServer();
    XLog::d(otherIsHeadless_ ? QStringLiteral("already running without a window")
                             : QStringLiteral("already running: asked it to show its window"),
            tag);
    return true;
}

QByteArray SingleInstance::verifyRequest(bool full)
{
    return full ? verifyFullMessage : verifyMessage;
}

QByteArray SingleInstance::request(const QByteArray &verb, const QJsonObject &arguments)
{
    if (arguments.isEmpty())
        return verb + '\n';
    return verb + ' ' + QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n';
}

void SingleInstance::answer(const QByteArray &verb, Answer answer)
{
    answers_.insert(verb, std::move(answer));
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!admitsPeer(peerUid(socket->socketDescriptor()), ownUid())) {
            XLog::d(QStringLiteral("refused a connection from another user"), tag);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Requests are single lines; anything else is dropped.
        socket->setReadBufferSize(kMaxRequestBytes + 1);
        auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
                if (line == showMessage) {
                    emit showRequested();
                    socket->write(hasWindow_ ? windowAnswer : headlessAnswer);
                    continue;
                }
                if (line == verifyMessage || line == verifyFullMessage) {
                    // The rest of the conversation is the answer's.
                    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                    emit verifyRequested(socket, line == verifyFullMessage);
                    return;
                }
                const QByteArray request = line.chopped(1);
                const qsizetype space = request.indexOf(' ');
                const QByteArray verb = space < 0 ? request : request.left(space);
                const auto found = answers_.constFind(verb);
                if (found == answers_.constEnd())
                    continue;
                QJsonObject arguments;
                if (space >= 0) {
                    QJsonParseError error{};
                    const QJsonDocument document = QJsonDocument::fromJson(request.mid(space + 1), &error);
                    if (error.error != QJsonParseError::NoError || !document.isObject())
                        continue;
                    arguments = document.object();
                }
                disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                found.value()(socket, arguments);
                return;
            }
            if (socket->bytesAvailable() > kMaxRequestBytes)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        // A quick sender may have written and gone before the signals were connected.
        readRequests();
    }
}

} // namespace ombrix
