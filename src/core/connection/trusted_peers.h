#pragma once

#include "core/http/access_policy.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace ombrix {

// One peer seen as an IPv4-mapped IPv6 address or as IPv4, with or without an
// IPv6 scope, is one address.
QHostAddress canonicalPeer(const QHostAddress &peer);

// The addresses paired phones are heard from. An accepted pairing, or a
// heartbeat carrying the UUID of a phone paired before, trusts the address it
// came from; only trusted addresses reach the routes that read or write the
// user's photos. Trust follows the phone, not the address: it lasts while the
// phone's heartbeats keep coming and a while after the last one (phones leave,
// and DHCP hands their address to someone else), and a phone heard from a new
// address takes its trust along. Nothing is kept across runs.
//
// Written on the main thread (by the pairing and heartbeat routes) and read on
// the HTTP I/O thread (before a request's body is read). It is the one piece
// of state the two threads share, so a small mutex guards it: each holder
// only looks at a handful of entries, so neither thread ever waits for long,
// and a copied snapshot per request would cost more than the lock.
class TrustedPeers : public http::AccessPolicy {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Called on both threads.
    using Clock = std::function<TimePoint()>;

    // Heartbeats come every few seconds; a minute covers a phone whose Wi-Fi
    // dozes for a moment, not one that has left.
    static constexpr std::chrono::seconds kTrustAfterLastHeartbeat{60};

    explicit TrustedPeers(Clock clock = &std::chrono::steady_clock::now);

    // The paired phone `deviceUuid` was heard from `peer`: the address is
    // trusted from now on until kTrustAfterLastHeartbeat after the phone's
    // latest heartbeat, and an address the phone was heard from before loses
    // the trust this phone gave it.
    void trust(const QHostAddress &peer, const QString &deviceUuid);
    // trust() for a phone already trusted whose last heartbeat is recent
    // enough: true. False when the store must first say that `deviceUuid` is
    // paired.
    bool renew(const QHostAddress &peer, const QString &deviceUuid);
    // The user forgot the phone `deviceUuid`: the trust it gave its address
    // ends now (what other phones give that address stays).
    void forget(const QString &deviceUuid);
    bool isTrusted(const QHostAddress &peer) const override;
    // The UUID of the paired phone whose trust `peer` holds (the one heard
    // from last, should two share an address); absent for a stranger. Says
    // which phone an upload came from.
    std::optional<QString> phoneAt(const QHostAddress &peer) const;
    // Phones whose trust is kept (for tests and diagnostics).
    qsizetype grantCount() const;

    // Logs the first refusal of each address.
    bool admits(const QHostAddress &peer, const QString &path) const override;

private:
    struct Grant {
        QHostAddress address;
        TimePoint lastHeard;
    };
    // With the mutex held. Expired grants go, so the table holds no more than
    // the phones heard from in the last minute.
    void dropExpired(TimePoint now);
    bool trustedLocked(const QHostAddress &address, TimePoint now) const;

    // A peer with many addresses (IPv6 privacy addresses) must not make the
    // log of refusals grow without end.
    static constexpr qsizetype kMaxLoggedRefusals = 1024;

    Clock clock_;
    mutable std::mutex mutex_;
    QHash<QString, Grant> grants_; // by device UUID
    mutable QSet<QHostAddress> refusalsLogged_;
};

} // namespace ombrix
