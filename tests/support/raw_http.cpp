#include "raw_http.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace ombrix::test {

QByteArray RawResponse::header(const QByteArray &name) const
{
    // The first match wins when a header is repeated; a missing one gives a null array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

RawHttp::RawHttp(quint16 port, const char *host)
    : port_(port)
    , host_(host)
{
}

bool RawHttp::sendAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

QList<RawResponse> RawHttp::readResponses(int fd, int expected, bool headRequest)
{
    QList<RawResponse> responses;
    // Outlives each answer: bytes read past the end of one answer are the start of the next.
    QByteArray buffer;
    char chunk[65536];
    bool closed = false;
    auto fill = [&]() {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // A receive time-out returns -1, so it counts as closed just like a real end of the
        // connection.
        if (n <= 0) {
            closed = true;
            return false;
        }
        buffer.append(chunk, n);
        return true;
    };
    while (responses.size() < expected) {
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill())
                return responses;
        }
        RawResponse response;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // For "HTTP/1.1 200 OK" the second word gives 200. value() supplies an empty default, so a
        // malformed line yields status 0 instead of an out-of-range access.
        response.status = lines.value(0).split(' ').value(1).toInt();
        // -1 means that no length was declared, which differs from a declared length of 0.
        qsizetype length = -1;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            response.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                chunked = value.compare("chunked", Qt::CaseInsensitive) == 0;
        }
        buffer.remove(0, end + 4);
        if (response.status == 100)
            continue; // interim answer
        // An answer to HEAD may declare the length GET would have, yet carries no body; waiting
        // for it would block.
        if (headRequest)
            length = 0;
        if (chunked && !headRequest) {
            response.complete = false;
            for (;;) {
                qsizetype lineEnd;
                while ((lineEnd = buffer.indexOf("\r\n")) < 0 && fill()) {
                }
                if (lineEnd < 0)
                    break;
                bool ok = false;
                const qsizetype size = buffer.left(lineEnd).toLongLong(&ok, 16);
                if (!ok)
                    break;
                // A chunk is its size line, the data and a closing CRLF. For "1a" the size is 26
                // and lineEnd is 2, so 2 + 2 + 26 + 2 = 32 bytes must be buffered before it can be
                // cut out.
                while (buffer.size() < lineEnd + 2 + size + 2 && fill()) {
                }
                if (buffer.size() < lineEnd + 2 + size + 2)
                    break;
                response.body += buffer.mid(lineEnd + 2, size);
                buffer.remove(0, lineEnd + 2 + size + 2);
                // The chunk of size 0 ends the body; leaving the loop before it keeps complete at
                // false.
                if (size == 0) {
                    response.complete = true;
                    break;
                }
            }
            responses.append(response);
            if (closed)
                break;
            continue;
        }
        if (length < 0) {
            // Neither a length nor chunks: the body runs to the connection's end.
            while (fill()) {
            }
            length = buffer.size();
        }
        while (buffer.size() < length) {
            if (!fill())
                break;
        }
        // A connection that ends early leaves fewer bytes than declared: the partial body is kept,
        // and complete turns false.
        response.complete = buffer.size() >= length;
        response.body = buffer.left(length);
        buffer.remove(0, qMin(length, buffer.size()));
        responses.append(response);
        if (closed)
            break;
    }
    return responses;
}

bool RawHttp::withSocket(const std::function<void(int fd)> &work, int timeoutMs)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        ::inet_pton(AF_INET, host_, &address.sin_addr);
        // A server that never answers must not hang the test run.
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            work(fd);
        ::close(fd);
        done = true;
    });
    // qWaitFor() processes events, which lets handlers on this thread answer the helper. The extra
    // second gives a socket time-out the chance to end the work first.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, timeoutMs + 1000);
    // The helper uses this function's locals by reference, so it must have ended before they go,
    // even when the wait ran out.
    worker.join();
    return finished;
}

QList<RawResponse> RawHttp::exchange(const QByteArray &request, int expected, int timeoutMs)
{
    QList<RawResponse> responses;
    const bool head = request.startsWith("HEAD ");
    withSocket(
        [&](int fd) {
            if (sendAll(fd, request.constData(), request.size()))
                responses = readResponses(fd, expected, head);
        },
        timeoutMs);
    // The helper has been joined, so nothing writes to the list any more. It stays empty when
    // connecting or sending failed, which get() and post() turn into a default answer with status
    // 0.
    return responses;
}

RawResponse RawHttp::get(const QByteArray &target)
{
    return exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").value(0);
}

RawResponse RawHttp::post(const QByteArray &target, const QByteArray &contentType, const QByteArray &body)
{
    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // A null type leaves the header out altogether, while an empty but non-null one sends it
    // without a value.
    if (!contentType.isNull())
        request += "Content-Type: " + contentType + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return exchange(request).value(0);
}

// A connection from the loopback address `source` (any of 127.0.0.0/8),
// left open; -1 when refused.
int connectFrom(const char *source, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Binding before connecting fixes the address the server sees as its peer. The local port
    // stays 0, so the kernel picks a free one.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QSet<quint64> openSockets()
{
    QSet<quint64> sockets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // "socket:[12345]"; a descriptor closed meanwhile reads empty.
        char target[64] = {};
        const ssize_t size = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        const QByteArray name(target, size > 0 ? size : 0);
        if (name.startsWith("socket:[") && name.endsWith(']'))
            sockets.insert(name.mid(8, name.size() - 9).toULongLong());
    }
    return sockets;
}

quint64 socketInode(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? quint64(status.st_ino) : 0;
}

} // namespace ombrix::test
