#pragma once

#include "core/http/access_policy.h"
#include "core/http/http_limits.h"
#include "core/http/router.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace ombrix::http {

// The HTTP/1.1 transport: accepts connections on its own I/O thread, reads
// each request's header and streams its body through the reader its
// Content-Type calls for, then hands the complete request to the route's
// handler on the thread that created the transport, and writes the handler's
// answer back, streaming file answers from disk. It refuses, before reading
// it, a body that its route does not read, and shares its connections out
// per peer address (`TransportLimits`). Routes are looked up in a
// router that must not change while the transport runs. Routes marked
// `pairedOnly` are open only to peers that `access` admits (to every peer,
// each counted as trusted, when there is no policy); the policy must outlive
// the transport.
class HttpTransport {
public:
    // What paces strangers' requests reads the time from `clock`, on the
    // transport's I/O thread (a test moves it by hand).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit HttpTransport(const Router &router, TransportLimits limits = {}, const AccessPolicy *access = nullptr,
                           Clock clock = &std::chrono::steady_clock::now);
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    // Binds and starts serving. False, with `error` set, when the address
    // cannot be bound (port taken, address not local).
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

    // Stops serving at once, without waiting on a disk: no new connection
    // (the port is free again), no more bytes moved on the open ones. What
    // their calls on the disk lanes still wait for (a stalled share) holds
    // only this object; destroying it now would wait for them.
    void stop();
    // After stop(), on the same thread: ends the open sessions once nothing
    // on the disk lanes can come back to them, and says whether nothing runs
    // there any more, when destroying this waits on nothing. Never waits.
    bool retired();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ombrix::http
