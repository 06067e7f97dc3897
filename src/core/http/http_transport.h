#pragma once

#include "http/access_policy.h"
#include "http/router.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>

namespace ombrix::http {

struct TransportLimits {
    // Bigger headers are refused (431): nothing the phone sends comes near.
    std::size_t maxHeaderBytes = 16 * 1024;
    // A client that opens a connection and sends no complete header.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
    // A kept-alive connection with no next request; the phone pings every few seconds.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(75);
    // No byte of a body moving in or out for this long; applies per read or
    // write, so a slow phone sending a large video is never cut off.
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);
    // Beyond this, new connections are closed at once instead of starving the
    // open ones of descriptors and memory.
    std::size_t maxConnections = 256;
};

// The HTTP/1.1 transport: accepts connections on its own I/O thread, reads
// each request's header and streams its body through the reader its
// Content-Type calls for, then hands the complete request to the route's
// handler on the thread that created the transport, and writes the handler's
// answer back, streaming file answers from disk. Routes are looked up in a
// router that must not change while the transport runs. Routes marked
// `pairedOnly` are open only to peers that `access` admits (to every peer
// when there is no policy); the policy must outlive the transport.
class HttpTransport {
public:
    explicit HttpTransport(const Router &router, TransportLimits limits = {}, const AccessPolicy *access = nullptr);
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    // Binds and starts serving. False, with `error` set, when the address
    // cannot be bound (port taken, address not local).
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ombrix::http
