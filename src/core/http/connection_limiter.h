#pragma once

#include "core/http/http_limits.h"

#include <QHash>
#include <QHostAddress>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace ombrix::http {

// Shares the transport's connections fairly: each peer address may hold a
// share of them, some are kept for paired phones, and when the strangers'
// share is full a newcomer takes the place of the stranger that has waited
// longest, from the address holding the most. So neither one stranger nor
// many can lock out a phone, or a new phone that asks to pair. It also paces
// the requests of strangers, per address and all together: answered, then
// refused with 429, then, for a flood, closed unanswered. Used on the
// transport's I/O thread only (the acceptor and every session run there), so
// it needs no lock.
class ConnectionLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Where a new connection's address stands when it opens.
    enum class Standing {
        Trusted,  // a paired phone's: its own, larger share of connections
        Priority, // a paired phone was heard from there lately: the kept places, never given away
        Stranger, // the strangers' share; given to a newer stranger when full
    };

    // What becomes of a request whose header has arrived.
    struct RequestTurn {
        enum Kind {
            Answered, // within the address's share: the request goes on
            TooMany,  // answered 429 at once; the connection stays
            Closed,   // a flood (or the place was given away): closed unanswered
        };
        Kind kind = Answered;
        int retryAfterSeconds = 0; // TooMany: when the address is answered again
    };

    // Its slots point back at it: it is never moved while one is held.
    explicit ConnectionLimiter(const TransportLimits &limits, Clock clock = &std::chrono::steady_clock::now);

    // Held by a connection for as long as it is open; gives its place back when dropped.
    class Slot {
    public:
        Slot(ConnectionLimiter &limiter, QHostAddress address, Standing standing);
        ~Slot();
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

        // The connection waits for its next request (idle since now).
        void waitingForRequest();
        // A request's header has arrived. A phone's (`trusted`: asked now,
        // since trust comes and goes) is always answered; a stranger's counts
        // against its address's share and all strangers' together.
        RequestTurn requestBegins(bool trusted);
        // Called once if the place is given to a newer connection; the
        // connection must then end. The place is free again already.
        std::function<void()> onEvicted;
        bool evicted() const { return !limiter_; }

    private:
        friend class ConnectionLimiter;
        void release();

        ConnectionLimiter *limiter_;
        QHostAddress address_;
        Standing standing_;
        bool idle_ = true;
        std::chrono::steady_clock::time_point since_; // idle or busy since
    };

    // A place for a new connection from `address`, or null when it must be
    // turned away (also when a stranger's address is flooding: its next
    // request would be closed unanswered). A
    // stranger's connection may take the place of another stranger's, which
    // is then told (Slot::onEvicted).
    std::unique_ptr<Slot> admit(const QHostAddress &address, Standing standing);
    std::unique_ptr<Slot> admit(const QHostAddress &address, bool trusted)
    {
        return admit(address, trusted ? Standing::Trusted : Standing::Stranger);
    }

    // Addresses whose connections are never given away, whatever they held
    // when they opened (a stranger's address that a phone has since been
    // heard from). Asked only when a place must be found.
    void setSpared(std::function<bool(const QHostAddress &)> spared) { spared_ = std::move(spared); }

    std::size_t open() const { return open_; }
    std::size_t openForStrangers() const { return openStrangers_; }

    // IPv4-mapped IPv6 addresses count as the IPv4 address they carry, and a
    // link-local scope does not make another peer.
    static QHostAddress normalised(const QHostAddress &address);

private:
    struct Peer {
        std::size_t open = 0;
        std::vector<Slot *> evictable; // its connections that opened as a stranger's
    };
    // Strangers' requests per address (answered, and refused with 429),
    // each refilled at its steady rate.
    struct Bucket {
        double answers = 0;
        double refusals = 0;
        std::chrono::steady_clock::time_point at;
    };
    // All strangers' answered requests together.
    struct SharedBucket {
        double answers = 0;
        std::chrono::steady_clock::time_point at;
    };

    Slot *leastNeededStranger() const;
    Bucket refilled(Bucket bucket, std::chrono::steady_clock::time_point now) const;
    SharedBucket sharedNow(std::chrono::steady_clock::time_point now) const;
    RequestTurn::Kind turnFor(const Bucket &bucket, const SharedBucket &shared) const;
    bool wouldAnswer(const QHostAddress &address) const;
    RequestTurn takeTurn(const QHostAddress &address);

    TransportLimits limits_;
    Clock clock_;
    std::function<bool(const QHostAddress &)> spared_;
    std::size_t open_ = 0;
    std::size_t openStrangers_ = 0;
    QHash<QHostAddress, Peer> peers_; // only addresses with open connections
    QHash<QHostAddress, Bucket> buckets_;
    qsizetype sweepAt_; // buckets_ is swept of full buckets when it grows to this size
    SharedBucket shared_;
};

} // namespace ombrix::http
