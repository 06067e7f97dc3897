#include "loopback_client.h"

#include "../raw_socket.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace ombrix::bench {

LoopbackClient::LoopbackClient(quint16 port)
    : socket_(connectTo(port))
{
}

LoopbackClient::~LoopbackClient()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void LoopbackClient::sendAll(const QByteArray &bytes)
{
    bench::sendAll(socket_, bytes);
}

void LoopbackClient::readBody(qsizetype size)
{
    const qsizetype have = std::min(size, pending_.size());
    body_.resize(size);
    std::copy(pending_.constData(), pending_.constData() + have, body_.data());
    pending_.remove(0, have);
    qsizetype filled = have;
    while (filled < size) {
        const ssize_t n = ::recv(socket_, body_.data() + filled, size_t(size - filled), 0);
        if (n <= 0)
            throw std::runtime_error("connection ended inside an answer");
        filled += n;
    }
}

qsizetype LoopbackClient::exchangeHeader(const QByteArray &path, const QByteArray &json)
{
    QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!json.isEmpty())
        request += "Content-Type: application/json\r\n";
    request += "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    QElapsedTimer timer;
    timer.start();
    sendAll(request);

    qsizetype headerEnd = -1;
    char buffer[64 * 1024];
    while ((headerEnd = pending_.indexOf("\r\n\r\n")) < 0) {
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n <= 0)
            throw std::runtime_error("connection ended inside a header");
        pending_.append(buffer, n);
    }
    lastWaitMs_ = double(timer.nsecsElapsed()) / 1e6;
    const QByteArray header = pending_.left(headerEnd).toLower();
    pending_.remove(0, headerEnd + 4);
    if (!header.startsWith("http/1.1 200"))
        throw std::runtime_error("unexpected status: " + header.left(header.indexOf('\r')).toStdString());
    if (header.contains("\r\ntransfer-encoding: chunked"))
        return -1;
    const qsizetype at = header.indexOf("\r\ncontent-length:");
    if (at < 0)
        throw std::runtime_error("answer without Content-Length or chunks");
    const qsizetype valueStart = at + qsizetype(sizeof "\r\ncontent-length:") - 1;
    const qsizetype valueEnd = header.indexOf('\r', valueStart);
    return header.mid(valueStart, valueEnd < 0 ? -1 : valueEnd - valueStart).trimmed().toLongLong();
}

void LoopbackClient::fill()
{
    char buffer[64 * 1024];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0)
        throw std::runtime_error("connection ended inside an answer");
    pending_.append(buffer, n);
}

qsizetype LoopbackClient::readChunked(bool keep)
{
    body_.clear();
    qsizetype total = 0;
    for (;;) {
        qsizetype lineEnd;
        while ((lineEnd = pending_.indexOf("\r\n")) < 0)
            fill();
        bool ok = false;
        qsizetype left = pending_.left(lineEnd).toLongLong(&ok, 16);
        if (!ok)
            throw std::runtime_error("malformed chunk size");
        pending_.remove(0, lineEnd + 2);
        const bool last = left == 0;
        total += left;
        while (left > 0) {
            if (pending_.isEmpty())
                fill();
            const qsizetype take = std::min(left, pending_.size());
            if (keep)
                body_.append(pending_.constData(), take);
            pending_.remove(0, take);
            left -= take;
        }
        while (pending_.size() < 2)
            fill();
        pending_.remove(0, 2); // the line end after the chunk, or after the last one
        if (last)
            return total;
    }
}

const QByteArray &LoopbackClient::post(const QByteArray &path, const QByteArray &json)
{
    const qsizetype size = exchangeHeader(path, json);
    if (size < 0)
        readChunked(true);
    else
        readBody(size);
    return body_;
}

qsizetype LoopbackClient::postDiscarding(const QByteArray &path, const QByteArray &json)
{
    const qsizetype size = exchangeHeader(path, json);
    if (size < 0)
        return readChunked(false);
    qsizetype left = size - std::min(size, pending_.size());
    pending_.remove(0, size - left);
    char buffer[64 * 1024];
    while (left > 0) {
        const ssize_t n = ::recv(socket_, buffer, size_t(std::min<qsizetype>(left, sizeof buffer)), 0);
        if (n <= 0)
            throw std::runtime_error("connection ended inside an answer");
        left -= n;
    }
    return size;
}

} // namespace ombrix::bench
