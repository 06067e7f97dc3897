#pragma once

#include "core/http/access_policy.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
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
// user's photos. Trust lasts while the phone's heartbeats from that address
// keep coming and a while after the last one (phones leave, and DHCP hands
// their address to someone else).
//
// A phone may be trusted at several addresses at once, each with its own
// expiry: a heartbeat from a new address adds that address and never takes
// trust from another. The UUID is sent in clear, so whoever overhears it can
// send heartbeats of their own; letting those move the trust away would lock
// the phone out. A phone heard from two addresses within a few seconds is
// logged once per address, and shown (otherAddresses).
//
// Addresses a paired phone spoke from in the last day keep priority for the
// connections kept for phones even after their trust has lapsed (hasPriority),
// so a phone coming back is let in while strangers crowd the rest. These
// survive a restart through the recorder and restore(); trust itself never
// does: it needs a heartbeat and the store's word in each run.
//
// Written on the main thread (by the pairing and heartbeat routes) and read on
// the HTTP I/O thread (before a request's body is read, and when a connection
// opens). It is the one piece of state the two threads share, so a small mutex
// guards it: each holder only looks at a handful of entries, so neither thread
// ever waits for long, and a copied snapshot per request would cost more than
// the lock.
class TrustedPeers : public http::AccessPolicy {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Called on both threads.
    using Clock = std::function<TimePoint()>;
    // Told of an address a paired phone was heard from: at once for an
    // address new to the phone, then at most once per kRecordAgainAfter.
    // Called on the thread that trusts, without the lock held.
    using Recorder = std::function<void(const QString &deviceUuid, const QHostAddress &address)>;

    // Heartbeats come every few seconds; a minute covers a phone whose Wi-Fi
    // dozes for a moment, not one that has left.
    static constexpr std::chrono::seconds kTrustAfterLastHeartbeat{60};
    // A phone that was away for the night is still expected back.
    static constexpr std::chrono::hours kPriorityAfterLastHeartbeat{24};
    // Two addresses of one phone heard within this of each other were heard
    // at once: a phone sends a heartbeat every few seconds from one address.
    static constexpr std::chrono::seconds kHeardTogether{10};
    // A phone's addresses kept at once. Lapsed ones make room for a new one;
    // when all are trusted, the new one is not (someone who overheard the
    // UUID must not make the table grow without end).
    static constexpr qsizetype kMaxAddressesPerPhone = 16;
    static constexpr std::chrono::minutes kRecordAgainAfter{60};

    explicit TrustedPeers(Clock clock = &std::chrono::steady_clock::now);

    void setRecorder(Recorder recorder) { recorder_ = std::move(recorder); }

    // The paired phone `deviceUuid` was heard from `peer`: the address is
    // trusted from now on until kTrustAfterLastHeartbeat after the phone's
    // latest heartbeat from there. Its other addresses keep theirs.
    void trust(const QHostAddress &peer, const QString &deviceUuid);
    // trust() for a phone trusted now at some address: true. False when the
    // store must first say that `deviceUuid` is paired.
    bool renew(const QHostAddress &peer, const QString &deviceUuid);
    // Ends the phone's trust and priority at every address at once.
    void forget(const QString &deviceUuid);
    // An earlier run heard the paired phone from `peer` `age` ago: the
    // address has priority (not trust) until kPriorityAfterLastHeartbeat after that.
    void restore(const QString &deviceUuid, const QHostAddress &peer, std::chrono::milliseconds age);

    bool isTrusted(const QHostAddress &peer) const override;
    bool hasPriority(const QHostAddress &peer) const override;
    // The UUID of the paired phone whose trust `peer` holds (the one heard
    // from last, should two share an address); absent for a stranger. Says
    // which phone an upload came from.
    std::optional<QString> phoneAt(const QHostAddress &peer) const;
    // The addresses `deviceUuid` was heard from within kHeardTogether, but
    // the one it was heard from first; empty while it speaks from one.
    QList<QHostAddress> otherAddresses(const QString &deviceUuid) const;
    // Whether the paired phone `deviceUuid` is trusted now at some address:
    // a heartbeat with its UUID came from a phone the store knows.
    bool isTrustedPhone(const QString &deviceUuid) const;
    // Phones with an address kept, trusted or with priority (for tests and diagnostics).
    qsizetype phoneCount() const;

    // Logs the first refusal of each address.
    bool admits(const QHostAddress &peer, const QString &path) const override;

private:
    struct Sighting {
        QHostAddress address;
        TimePoint since; // first heard in its current stretch of trust
        TimePoint lastHeard;
        bool heardThisRun = false; // a restored address has priority only
        std::optional<TimePoint> recorded;
    };
    // With the mutex held.
    void dropExpired(TimePoint now);
    // Adds or renews; what to log and whether to record, for after the lock.
    struct Heard {
        QString log;
        bool record = false;
    };
    Heard hear(QList<Sighting> &sightings, const QString &deviceUuid, const QHostAddress &address, TimePoint now);
    void afterHeard(const Heard &heard, const QString &deviceUuid, const QHostAddress &address) const;
    static bool trustedAt(const Sighting &sighting, TimePoint now);

    // A peer with many addresses (IPv6 privacy addresses) must not make the
    // log of refusals grow without end.
    static constexpr qsizetype kMaxLoggedRefusals = 1024;

    Clock clock_;
    Recorder recorder_;
    mutable std::mutex mutex_;
    QHash<QString, QList<Sighting>> phones_; // by device UUID
    QSet<QString> togetherLogged_;           // UUID and address
    mutable QSet<QHostAddress> refusalsLogged_;
};

} // namespace ombrix
