#pragma once

#include "http/access_policy.h"

#include <QHostAddress>
#include <QSet>

#include <mutex>

namespace ombrix {

// The addresses of the phones paired in this run: an accepted pairing or a
// heartbeat from a phone paired before trusts the address it came from. Only
// trusted addresses reach the routes that read or write the user's photos.
// Nothing is kept across runs.
//
// The set is written on the main thread (by the pairing and heartbeat routes)
// and read on the HTTP I/O thread (before a request's body is read). It is the
// one piece of state the two threads share, so a small mutex guards it: each
// holder only looks up or inserts one address, so neither thread ever waits
// for long, and a copied snapshot per request would cost more than the lock.
class TrustedPeers : public http::AccessPolicy {
public:
    // IPv4-mapped IPv6 addresses count as the IPv4 address they carry.
    void trust(const QHostAddress &peer);
    bool isTrusted(const QHostAddress &peer) const override;

    // Logs the first refusal of each address.
    bool admits(const QHostAddress &peer, const QString &path) const override;

private:
    // A peer with many addresses (IPv6 privacy addresses) must not make the
    // log of refusals grow without end.
    static constexpr qsizetype kMaxLoggedRefusals = 1024;

    mutable std::mutex mutex_;
    QSet<QHostAddress> trusted_;
    mutable QSet<QHostAddress> refusalsLogged_;
};

} // namespace ombrix
