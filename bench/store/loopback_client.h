#pragma once

#include <QByteArray>

namespace ombrix::bench {

// A blocking HTTP/1.1 client on one kept-alive connection to 127.0.0.1, run
// on a thread of its own so that the server's main loop does no client work.
class LoopbackClient {
public:
    explicit LoopbackClient(quint16 port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;

    // POSTs a JSON body (none when empty) and returns the answer's body,
    // valid until the next post. The buffer is kept from one answer to the
    // next, so the client does not pay again for the memory of a large answer.
    const QByteArray &post(const QByteArray &path, const QByteArray &json);
    // The same, but the body is read through a small buffer and dropped, so
    // that the client adds nothing to the process's memory; returns its size.
    qsizetype postDiscarding(const QByteArray &path, const QByteArray &json);
    // Of the last post: from sending the request to the answer's header,
    // which for a chunked answer comes with its first bytes.
    double lastWaitMs() const { return lastWaitMs_; }

private:
    void sendAll(const QByteArray &bytes);
    // Sends the request and reads the answer's header; returns Content-Length,
    // or -1 for a chunked answer.
    qsizetype exchangeHeader(const QByteArray &path, const QByteArray &json);
    void readBody(qsizetype size);
    // Reads a chunked body, into body_ or dropped; returns its size.
    qsizetype readChunked(bool keep);
    void fill(); // more of the connection into pending_


    int socket_ = -1;
    QByteArray pending_; // read past the end of the previous answer
    QByteArray body_;
    double lastWaitMs_ = 0;
};

} // namespace ombrix::bench
