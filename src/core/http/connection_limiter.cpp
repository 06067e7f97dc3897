#include "core/http/connection_limiter.h"

#include <QSet>

#include <algorithm>

namespace ombrix::http {

namespace {
// Buckets left full are forgotten once there are this many: a full bucket and
// no bucket mean the same.
constexpr qsizetype kBucketsBeforeSweep = 1024;
} // namespace

ConnectionLimiter::ConnectionLimiter(const TransportLimits &limits, Clock clock)
    : limits_(limits)
    , clock_(std::move(clock))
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

bool ConnectionLimiter::Slot::requestBegins(bool trusted)
{
    if (!limiter_)
        return false;
    idle_ = false;
    since_ = limiter_->clock_();
    return trusted || limiter_->takeRequestToken(address_);
}

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::admit(const QHostAddress &address, Standing standing)
{
    const QHostAddress peer = normalised(address);
    // A stranger out of requests would be closed at its first one: it costs
    // less to close it before anything is set up for it.
    if (standing != Standing::Trusted && !hasRequestToken(peer))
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

double ConnectionLimiter::tokensNow(const Bucket &bucket, std::chrono::steady_clock::time_point now) const
{
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    return std::min(double(limits_.untrustedRequestBurst),
                    bucket.tokens + seconds * limits_.untrustedRequestsPerSecond);
}

bool ConnectionLimiter::hasRequestToken(const QHostAddress &address) const
{
    const auto bucket = buckets_.constFind(address);
    return bucket == buckets_.cend() || tokensNow(*bucket, clock_()) >= 1;
}

bool ConnectionLimiter::takeRequestToken(const QHostAddress &address)
{
    const auto now = clock_();
    const double burst = double(limits_.untrustedRequestBurst);
    if (buckets_.size() >= kBucketsBeforeSweep && !buckets_.contains(address))
        buckets_.removeIf([&](QHash<QHostAddress, Bucket>::iterator entry) { return tokensNow(*entry, now) >= burst; });
    auto bucket = buckets_.find(address);
    if (bucket == buckets_.end())
        bucket = buckets_.insert(address, Bucket{burst, now});
    bucket->tokens = tokensNow(*bucket, now);
    bucket->at = now;
    if (bucket->tokens < 1)
        return false;
    bucket->tokens -= 1;
    return true;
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
