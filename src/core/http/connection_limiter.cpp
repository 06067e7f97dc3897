#include "core/http/connection_limiter.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace ombrix::http {

namespace {
// Buckets left full are forgotten once there are this many: a full bucket and
// no bucket mean the same. When most are not full (many addresses asking at
// once) the next sweep waits until the table has doubled, so the sweeps cost
// a constant share per new address however many there are.
constexpr qsizetype kBucketsBeforeSweep = 1024;
// Retry-After for a bucket that never refills (a rate of zero).
constexpr int kRetryAfterNeverSeconds = 3600;

// Whole seconds until `tokens` reach one again at `perSecond`; at least one.
int secondsUntilToken(double tokens, double perSecond)
{
    if (perSecond <= 0)
        return kRetryAfterNeverSeconds;
    const double seconds = std::ceil((1 - tokens) / perSecond);
    return int(std::clamp(seconds, 1.0, double(kRetryAfterNeverSeconds)));
}

// `tokens` after `seconds` of refilling at `perSecond`, never past `burst`.
double toppedUp(double tokens, double seconds, double perSecond, std::size_t burst)
{
    return std::min(double(burst), tokens + seconds * perSecond);
}
} // namespace

ConnectionLimiter::ConnectionLimiter(const TransportLimits &limits, Clock clock)
    : limits_(limits)
    , clock_(std::move(clock))
    , sweepAt_(kBucketsBeforeSweep)
    , shared_{double(limits.strangersRequestBurst), clock_()}
{
}

ConnectionLimiter::Slot::Slot(ConnectionLimiter &limiter, QHostAddress address, Standing standing)
    : limiter_(&limiter)
    , address_(std::move(address))
    , standing_(standing)
    , since_(limiter.clock_())
{
    Peer &peer = limiter_->peers_[address_];
    ++peer.open;
    ++limiter_->open_;
    if (standing_ == Standing::Stranger) {
        peer.evictable.push_back(this);
        ++limiter_->openStrangers_;
    }
}

ConnectionLimiter::Slot::~Slot()
{
    release();
}

void ConnectionLimiter::Slot::release()
{
    if (!limiter_)
        return;
    --limiter_->open_;
    const auto peer = limiter_->peers_.find(address_);
    if (standing_ == Standing::Stranger) {
        --limiter_->openStrangers_;
        std::erase(peer->evictable, this);
    }
    // Only addresses with open connections are kept, so the table stays small.
    if (--peer->open == 0)
        limiter_->peers_.erase(peer);
    limiter_ = nullptr;
}

void ConnectionLimiter::Slot::waitingForRequest()
{
    if (!limiter_)
        return;
    idle_ = true;
    since_ = limiter_->clock_();
}

ConnectionLimiter::RequestTurn ConnectionLimiter::Slot::requestBegins(bool trusted)
{
    if (!limiter_)
        return {RequestTurn::Closed};
    idle_ = false;
    since_ = limiter_->clock_();
    if (trusted)
        return {RequestTurn::Answered};
    return limiter_->takeTurn(address_);
}

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::admit(const QHostAddress &address, Standing standing)
{
    const QHostAddress peer = normalised(address);
    // A flooding stranger would be closed at its first request: it costs
    // less to close it before anything is set up for it.
    if (standing != Standing::Trusted && !wouldAnswer(peer))
        return nullptr;
    const std::size_t held = peers_.value(peer).open;
    if (held >= (standing == Standing::Trusted ? limits_.maxPerTrustedAddress : limits_.maxPerUntrustedAddress))
        return nullptr;
    const std::size_t forStrangers =
        limits_.maxConnections - std::min(limits_.reservedForTrusted, limits_.maxConnections);
    const bool full =
        open_ >= limits_.maxConnections || (standing == Standing::Stranger && openStrangers_ >= forStrangers);
    if (full) {
        // A stranger's connection makes room; the places kept for phones are
        // never given to a stranger, but a phone may take a stranger's place.
        Slot *victim = leastNeededStranger();
        if (!victim)
            return nullptr;
        const std::function<void()> evicted = std::move(victim->onEvicted);
        victim->release();
        if (evicted)
            evicted();
    }
    return std::make_unique<Slot>(*this, peer, standing);
}

ConnectionLimiter::Slot *ConnectionLimiter::leastNeededStranger() const
{
    // Of an address's connections, the one waiting longest for a request;
    // one in the middle of a request only when none waits.
    const auto lessNeeded = [](const Slot *a, const Slot *b) {
        if (a->idle_ != b->idle_)
            return a->idle_;
        return a->since_ < b->since_;
    };
    // The address holding the most strangers' connections gives one up (of
    // two holding as many, the one whose connection is less needed): a crowd
    // of connections from one address is the likeliest attack, and a new
    // phone asking to pair holds only one or two.
    QSet<QHostAddress> sparedNow;
    while (true) {
        std::size_t most = 0;
        Slot *victim = nullptr;
        for (auto it = peers_.cbegin(); it != peers_.cend(); ++it) {
            if (it->evictable.size() < std::max<std::size_t>(most, 1) || sparedNow.contains(it.key()))
                continue;
            Slot *candidate = *std::min_element(it->evictable.begin(), it->evictable.end(), lessNeeded);
            if (it->evictable.size() > most || lessNeeded(candidate, victim)) {
                most = it->evictable.size();
                victim = candidate;
            }
        }
        if (!victim)
            return nullptr;
        if (!spared_ || !spared_(victim->address_))
            return victim;
        sparedNow.insert(victim->address_);
    }
}

ConnectionLimiter::Bucket ConnectionLimiter::refilled(Bucket bucket, std::chrono::steady_clock::time_point now) const
{
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    bucket.answers =
        toppedUp(bucket.answers, seconds, limits_.untrustedRequestsPerSecond, limits_.untrustedRequestBurst);
    bucket.refusals =
        toppedUp(bucket.refusals, seconds, limits_.untrustedRefusalsPerSecond, limits_.untrustedRefusalBurst);
    bucket.at = now;
    return bucket;
}

ConnectionLimiter::SharedBucket ConnectionLimiter::sharedNow(std::chrono::steady_clock::time_point now) const
{
    const double seconds = std::chrono::duration<double>(now - shared_.at).count();
    return {toppedUp(shared_.answers, seconds, limits_.strangersRequestsPerSecond, limits_.strangersRequestBurst), now};
}

ConnectionLimiter::RequestTurn::Kind ConnectionLimiter::turnFor(const Bucket &bucket, const SharedBucket &shared) const
{
    if (bucket.answers >= 1) {
        // Strangers together past their share: an address that has been
        // quiet is still answered, so a flood over many addresses cannot
        // keep out a phone that asks now and then.
        const bool quiet =
            double(limits_.untrustedRequestBurst) - bucket.answers < double(limits_.quietStrangerRequests);
        if (shared.answers >= 1 || quiet)
            return RequestTurn::Answered;
    }
    return bucket.refusals >= 1 ? RequestTurn::TooMany : RequestTurn::Closed;
}

bool ConnectionLimiter::wouldAnswer(const QHostAddress &address) const
{
    const auto bucket = buckets_.constFind(address);
    if (bucket == buckets_.cend())
        return true;
    const auto now = clock_();
    return turnFor(refilled(*bucket, now), sharedNow(now)) != RequestTurn::Closed;
}

ConnectionLimiter::RequestTurn ConnectionLimiter::takeTurn(const QHostAddress &address)
{
    const auto now = clock_();
    const Bucket full{double(limits_.untrustedRequestBurst), double(limits_.untrustedRefusalBurst), now};
    if (buckets_.size() >= sweepAt_ && !buckets_.contains(address)) {
        buckets_.removeIf([&](QHash<QHostAddress, Bucket>::iterator entry) {
            const Bucket bucket = refilled(*entry, now);
            return bucket.answers >= full.answers && bucket.refusals >= full.refusals;
        });
        sweepAt_ = std::max(kBucketsBeforeSweep, 2 * buckets_.size());
    }
    auto bucket = buckets_.find(address);
    if (bucket == buckets_.end())
        bucket = buckets_.insert(address, full);
    *bucket = refilled(*bucket, now);
    shared_ = sharedNow(now);
    const RequestTurn::Kind kind = turnFor(*bucket, shared_);
    switch (kind) {
    case RequestTurn::Answered:
        bucket->answers -= 1;
        shared_.answers = std::max(0.0, shared_.answers - 1);
        return {kind};
    case RequestTurn::TooMany: {
        bucket->refusals -= 1;
        // Answered again once its own bucket has a request in it; when only
        // the strangers' shared one is empty, that refills within a second.
        const int retryAfter = bucket->answers < 1
                                   ? secondsUntilToken(bucket->answers, limits_.untrustedRequestsPerSecond)
                                   : secondsUntilToken(shared_.answers, limits_.strangersRequestsPerSecond);
        return {kind, retryAfter};
    }
    case RequestTurn::Closed:
        break;
    }
    return {RequestTurn::Closed};
}

QHostAddress ConnectionLimiter::normalised(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4); // also for ::ffff:a.b.c.d
    if (isIPv4)
        return QHostAddress(ipv4);
    QHostAddress plain = address;
    plain.setScopeId({});
    return plain;
}

} // namespace ombrix::http
