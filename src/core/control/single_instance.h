#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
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

    // A request on the socket is one line: a verb, then optionally a space
    // and a JSON object of arguments. `answer` takes over the conversation
    // for `verb` (it writes its reply on the socket, which belongs to this
    // object and goes once it is disconnected). The verbs are registered in
    // one place (app/control_verbs.cpp).
    using Answer = std::function<void(QLocalSocket *socket, const QJsonObject &arguments)>;
    void answer(const QByteArray &verb, Answer answer);
    static QByteArray request(const QByteArray &verb, const QJsonObject &arguments = {});
    // The longest request line taken; a longer one is dropped.
    static constexpr qint64 kMaxRequestBytes = 16 * 1024;

    // Whether this instance has a window to bring forward. A later start
    // learns it: one without (the service) is not a window's program, and the
    // start that wanted a window says so instead of opening a second one.
    void setHasWindow(bool hasWindow) { hasWindow_ = hasWindow; }
    // After claim() returned false: the running instance said it has no window.
    bool otherIsHeadless() const { return otherIsHeadless_; }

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
    QHash<QByteArray, Answer> answers_;
    bool hasWindow_ = false;
    bool otherIsHeadless_ = false;
};

} // namespace ombrix
