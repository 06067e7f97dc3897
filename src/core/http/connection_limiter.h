#pragma once

#include "core/http/http_limits.h"

#include <QHash>
#include <QHostAddress>

#include <cstddef>
#include <memory>

namespace ombrix::http {

// Shares the transport's connections fairly: each peer address may hold only
// a few of them, and some are kept for paired phones, so neither one stranger
// nor many can lock a phone out. Used on the transport's I/O thread only (the
// acceptor and every session run there), so it needs no lock.
class ConnectionLimiter {
public:
    explicit ConnectionLimiter(const TransportLimits &limits)
        : limits_(limits)
    {
    }

    // Held by a connection for as long as it is open; gives its place back when dropped.
    class Slot {
    public:
        Slot(ConnectionLimiter &limiter, QHostAddress address, bool trusted);
        ~Slot();
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

    private:
        ConnectionLimiter &limiter_;
        QHostAddress address_;
        bool trusted_;
    };

    // A place for a new connection from `address` (trusted: a paired phone's),
    // or null when it must be turned away.
    std::unique_ptr<Slot> admit(const QHostAddress &address, bool trusted);

    std::size_t open() const { return open_; }

    // IPv4-mapped IPv6 addresses count as the IPv4 address they carry, and a
    // link-local scope does not make another peer.
    static QHostAddress normalised(const QHostAddress &address);

private:
    struct Count {
        std::size_t trusted = 0;
        std::size_t untrusted = 0;
    };

    TransportLimits limits_;
    std::size_t open_ = 0;
    std::size_t openUntrusted_ = 0;
    QHash<QHostAddress, Count> perAddress_;
};

} // namespace ombrix::http
