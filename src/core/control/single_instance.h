#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace ombrix {

// Keeps one running program per user. The first start listens on a local
// socket; a later start finds it, asks it to show its window and exits, so it
// never tries to bind the server's port or announce a second time.
//
// The same socket carries the commands that talk to the running program
// (`--verify`, `--pairing`, ...). A request is one line: a verb, then, after
// one space, its argument (a JSON object for the newer verbs); the rest of
// the conversation belongs to the verb. Only a peer of this user is heard
// (SO_PEERCRED).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `serverName` is the local socket's name or path (see defaultServerName).
    explicit SingleInstance(QString serverName, QObject *parent = nullptr);

    // A socket in the user's runtime folder, which only that user can enter;
    // the temporary folder, with the user id in the name, where there is none.
    static QString defaultServerName();

    // Called once, before anything else starts. True: this process is the
    // running instance and now listens. False: another instance was found and
    // asked to show itself (this process should exit), or neither worked.
    bool claim();

    // What `ombrix-desktop --verify [--full]` sends to the running instance.
    static QByteArray verifyRequest(bool full);

    // Takes over a connection whose request line starts with `verb`;
    // `argument` is the rest of the line without its end. The socket belongs
    // to this object and goes once it is disconnected.
    using VerbHandler = std::function<void(QLocalSocket *socket, const QByteArray &argument)>;
    void addVerb(const QByteArray &verb, VerbHandler handler);

    // A request line is at most this long.
    static constexpr qint64 kMaxRequestBytes = 16 * 1024;

signals:
    // Another start asked this instance to bring its window to the front.
    void showRequested();
    // `ombrix-desktop --verify` asked for a check; the receiver answers on
    // `socket` (its lines, then it closes it). The socket belongs to this
    // object and goes once it is disconnected.
    void verifyRequested(QLocalSocket *socket, bool full);

private:
    bool handOver();
    void onNewConnection();

    QString serverName_;
    QLocalServer *server_ = nullptr;
    QHash<QByteArray, VerbHandler> verbs_;
};

} // namespace ombrix
