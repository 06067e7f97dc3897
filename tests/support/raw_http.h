#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QList>
#include <QPair>
#include <QSet>

#include <functional>

namespace ombrix::test {

struct RawResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // of a chunked answer, the chunks' bytes joined
    // The body arrived whole: its declared length, its last chunk, or (with
    // neither) the end of the connection.
    bool complete = true;
    QByteArray header(const QByteArray &name) const;
};

// Talks HTTP to a server under test over plain blocking sockets on a helper
// thread while the calling (main) thread keeps running its event loop, since
// that is where the server's handlers run.
class RawHttp {
public:
    explicit RawHttp(quint16 port, const char *host = "127.0.0.1");

    // Sends `request` as written (any bytes) and reads every answer until
    // `expected` answers were read or the server closed. Waits up to `timeoutMs`.
    QList<RawResponse> exchange(const QByteArray &request, int expected = 1, int timeoutMs = 20000);
    RawResponse get(const QByteArray &target);
    RawResponse post(const QByteArray &target, const QByteArray &contentType, const QByteArray &body);

    // Runs `work` with a connected socket descriptor on the helper thread.
    bool withSocket(const std::function<void(int fd)> &work, int timeoutMs = 60000);

    // Reads answers from `fd` (blocking) until `expected` were read or the peer closed.
    static QList<RawResponse> readResponses(int fd, int expected, bool headRequest = false);
    static bool sendAll(int fd, const char *data, qsizetype size);

private:
    quint16 port_;
    const char *host_;
};

// A connection to the loopback server on `port` from the loopback address
// `source` (any of 127.0.0.0/8, each a peer of its own), left open, reading
// with a 10 s time-out; -1 when refused.
int connectFrom(const char *source, quint16 port);

// The sockets this process has open now, by inode (from /proc/self/fd). A
// server under test shares the process, so the connections it accepted and
// has not closed yet are among them: a test waits on them instead of for a
// guessed time.
QSet<quint64> openSockets();
// The inode of the socket `fd`, as openSockets() names it.
quint64 socketInode(int fd);

} // namespace ombrix::test
