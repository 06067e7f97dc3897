#include "core/control/single_instance.h"

#include "core/control/app_id.h"
#include "core/control/peer_credentials.h"
#include "core/log/xlog.h"

#include <QDir>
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
    socket.disconnectFromServer();
    XLog::d(QStringLiteral("already running: asked it to show its window"), tag);
    return true;
}

QByteArray SingleInstance::verifyRequest(bool full)
{
    return full ? verifyFullMessage : verifyMessage;
}

void SingleInstance::addVerb(const QByteArray &verb, VerbHandler handler)
{
    verbs_.insert(verb, std::move(handler));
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
        auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
                if (line == showMessage) {
                    emit showRequested();
                } else if (line == verifyMessage || line == verifyFullMessage) {
                    // The rest of the conversation is the answer's.
                    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                    emit verifyRequested(socket, line == verifyFullMessage);
                    return;
                } else if (line.endsWith('\n')) {
                    const QByteArray request = line.chopped(1);
                    const qsizetype space = request.indexOf(' ');
                    const QByteArray verb = space < 0 ? request : request.left(space);
                    const auto handler = verbs_.constFind(verb);
                    if (handler == verbs_.cend())
                        continue;
                    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                    (*handler)(socket, space < 0 ? QByteArray() : request.mid(space + 1));
                    return;
                }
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
