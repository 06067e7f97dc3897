/*
 * Keeps, per device UUID, the addresses a phone was heard from, and answers access questions from
 * the age of each sighting. trust() and renew() drop expired sightings, go through hear() under
 * the mutex and call afterHeard() once it is released; restore() adds sightings that carry
 * priority without trust. Queries about an address or a phone take the same mutex and compare
 * times with the clock themselves, so an entry that has expired but not yet been swept counts for
 * nothing. Peers are brought to canonical form before they are stored or compared.
 */
#include "core/connection/trusted_peers.h"

#include "core/http/connection_limiter.h"
#include "core/log/xlog.h"

#include <algorithm>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("TrustedPeers");

// The log says which phone without writing out its credential.
QString shortUuid(const QString &uuid)
{
    return XLog::outside(uuid.left(4)) + QStringLiteral("…");
}
} // namespace

QHostAddress canonicalPeer(const QHostAddress &peer)
{
    // The transport counts connections per address the same way.
    return http::ConnectionLimiter::normalised(peer);
}

TrustedPeers::TrustedPeers(Clock clock)
    : clock_(std::move(clock))
{
}

bool TrustedPeers::trustedAt(const Sighting &sighting, TimePoint now)
{
    // The limit is exclusive: an address last heard at 0 s is trusted at 59 s and no longer at 60
    // s.
    return sighting.heardThisRun && now < sighting.lastHeard + kTrustAfterLastHeartbeat;
}

// Creates the phone's entry when there is none, which renew() refuses to do, so the caller must
// already know that the phone is paired.
void TrustedPeers::trust(const QHostAddress &peer, const QString &deviceUuid)
{
    const QHostAddress address = canonicalPeer(peer);
    if (address.isNull() || deviceUuid.isEmpty())
        return;
    const TimePoint now = clock_();
    Heard heard;
    {
        const std::lock_guard lock(mutex_);
        // Must come before phones_[deviceUuid]: a list just created there is empty, and the sweep
        // would erase it and leave hear() with a dangling reference.
        dropExpired(now);
        heard = hear(phones_[deviceUuid], deviceUuid, address, now);
    }
    afterHeard(heard, deviceUuid, address);
}

bool TrustedPeers::renew(const QHostAddress &peer, const QString &deviceUuid)
{
    const QHostAddress address = canonicalPeer(peer);
    if (address.isNull())
        return false;
    const TimePoint now = clock_();
    Heard heard;
    {
        const std::lock_guard lock(mutex_);
        dropExpired(now);
        const auto phone = phones_.find(deviceUuid);
        // Trust at any address is enough, so a phone that moves to a new one is renewed without
        // asking the store. Restored sightings alone do not count, and an empty UUID is never a
        // key.
        if (phone == phones_.end() ||
            std::none_of(phone->cbegin(), phone->cend(), [now](const Sighting &s) { return trustedAt(s, now); }))
            return false;
        heard = hear(*phone, deviceUuid, address, now);
    }
    afterHeard(heard, deviceUuid, address);
    // True means the phone is known, not that this address is now trusted: hear() turns it away
    // when the phone's list is full of trusted ones.
    return true;
}

// Finds or adds the sighting, then decides whether it is to be recorded and logged. The caller
// holds the mutex and has already dropped expired sightings.
TrustedPeers::Heard TrustedPeers::hear(QList<Sighting> &sightings, const QString &deviceUuid,
                                       const QHostAddress &address, TimePoint now)
{
    Heard heard;
    auto sighting =
        std::find_if(sightings.begin(), sightings.end(), [&](const Sighting &s) { return s.address == address; });
    if (sighting == sightings.end()) {
        if (sightings.size() >= kMaxAddressesPerPhone) {
            // A lapsed address makes room; trusted ones are never pushed out.
            const auto lapsed =
                std::min_element(sightings.begin(), sightings.end(), [now](const auto &a, const auto &b) {
                    // Lapsed sorts before trusted, then the longest silent first. With addresses
                    // heard 5 h, 2 h and 3 s ago, the minimum is the one from 5 h ago.
                    if (trustedAt(a, now) != trustedAt(b, now))
                        return !trustedAt(a, now);
                    return a.lastHeard < b.lastHeard;
                });
            // The list is full, so the minimum exists; if even that one is trusted, all of them
            // are.
            if (trustedAt(*lapsed, now)) {
                if (!togetherLogged_.contains(deviceUuid))
                    heard.log = QStringLiteral("phone ") + shortUuid(deviceUuid) + QStringLiteral(" heard from ") +
                                address.toString() + QStringLiteral(": too many addresses at once; not trusted");
                // The bare UUID marks this message, while the pairs below add a space and an
                // address, so neither kind silences the other.
                togetherLogged_.insert(deviceUuid);
                return heard;
            }
            sightings.erase(lapsed);
        }
        // With no recorded time, the check below reports the new address at once.
        sightings.append(Sighting{address, now, now, true, std::nullopt});
        sighting = std::prev(sightings.end());
    } else {
        // Tested before the two assignments below, after which the sighting would always look
        // trusted and a new stretch would never be noticed.
        if (!trustedAt(*sighting, now))
            sighting->since = now;
        sighting->lastHeard = now;
        sighting->heardThisRun = true;
    }
    // An address heard at 0, 30 and 60 minutes is recorded at 0 and 60.
    if (!sighting->recorded || now >= *sighting->recorded + kRecordAgainAfter) {
        sighting->recorded = now;
        heard.record = true;
    }

    // Heard from another address too, just now: once per address.
    QStringList others;
    for (const Sighting &other : std::as_const(sightings))
        if (other.address != address && trustedAt(other, now) && now < other.lastHeard + kHeardTogether)
            others << other.address.toString();
    const auto key = [&](const QString &at) { return deviceUuid + QLatin1Char(' ') + at; };
    if (!others.isEmpty() && !togetherLogged_.contains(key(address.toString()))) {
        // Two addresses taking turns make one line, a third one more.
        togetherLogged_.insert(key(address.toString()));
        for (const QString &other : std::as_const(others))
            togetherLogged_.insert(key(other));
        heard.log = QStringLiteral("phone ") + shortUuid(deviceUuid) + QStringLiteral(" heard from ") +
                    address.toString() + QStringLiteral(" while also at ") + others.join(QStringLiteral(", "));
    }
    return heard;
}

// Runs without the mutex, which is not recursive: a recorder calling back into this object would
// otherwise deadlock. setRecorder() takes no lock either, so it must not run at the same time as
// this.
void TrustedPeers::afterHeard(const Heard &heard, const QString &deviceUuid, const QHostAddress &address) const
{
    if (!heard.log.isEmpty())
        XLog::d(heard.log, kTag);
    if (heard.record && recorder_)
        recorder_(deviceUuid, address);
}

void TrustedPeers::forget(const QString &deviceUuid)
{
    const std::lock_guard lock(mutex_);
    phones_.remove(deviceUuid);
    const QString prefix = deviceUuid + QLatin1Char(' ');
    togetherLogged_.removeIf([&](const QString &key) { return key == deviceUuid || key.startsWith(prefix); });
}

void TrustedPeers::restore(const QString &deviceUuid, const QHostAddress &peer, std::chrono::milliseconds age)
{
    const QHostAddress address = canonicalPeer(peer);
    if (address.isNull() || deviceUuid.isEmpty() || age >= kPriorityAfterLastHeartbeat)
        return;
    const TimePoint now = clock_();
    // A negative age counts as zero. Taken literally, an age of -2 h would put the sighting in the
    // future and stretch its priority to 26 h.
    const TimePoint heard = now - std::max(age, std::chrono::milliseconds(0));
    const std::lock_guard lock(mutex_);
    QList<Sighting> &sightings = phones_[deviceUuid];
    const auto known =
        std::find_if(sightings.begin(), sightings.end(), [&](const Sighting &s) { return s.address == address; });
    if (known != sightings.end()) {
        // The later time wins, so an old record never shortens the priority of an address heard
        // since.
        known->lastHeard = std::max(known->lastHeard, heard);
        return;
    }
    // Unlike hear(), this evicts nothing: a remembered address gives way to those already listed.
    if (sightings.size() >= kMaxAddressesPerPhone)
        return;
    // Already written down: recorded again only once it is heard in this run.
    sightings.append(Sighting{address, heard, heard, false, now - kRecordAgainAfter});
}

bool TrustedPeers::isTrusted(const QHostAddress &peer) const
{
    const QHostAddress address = canonicalPeer(peer);
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    // As many entries as addresses of phones heard from lately: a scan is
    // cheaper than a second index.
    for (const QList<Sighting> &sightings : phones_)
        for (const Sighting &sighting : sightings)
            if (sighting.address == address && trustedAt(sighting, now))
                return true;
    return false;
}

// Does not look at heardThisRun, so restored addresses count, and trusted ones do too because
// their 60 s lie within the 24 h.
bool TrustedPeers::hasPriority(const QHostAddress &peer) const
{
    const QHostAddress address = canonicalPeer(peer);
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    for (const QList<Sighting> &sightings : phones_)
        for (const Sighting &sighting : sightings)
            if (sighting.address == address && now < sighting.lastHeard + kPriorityAfterLastHeartbeat)
                return true;
    return false;
}

std::optional<QString> TrustedPeers::phoneAt(const QHostAddress &peer) const
{
    const QHostAddress address = canonicalPeer(peer);
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    std::optional<QString> phone;
    TimePoint latest{};
    for (auto it = phones_.cbegin(); it != phones_.cend(); ++it) {
        for (const Sighting &sighting : *it) {
            if (sighting.address != address || !trustedAt(sighting, now))
                continue;
            // The first match is taken whatever its time, so the initial value of latest never
            // matters.
            if (!phone || sighting.lastHeard > latest) {
                phone = it.key();
                latest = sighting.lastHeard;
            }
        }
    }
    return phone;
}

QList<QHostAddress> TrustedPeers::otherAddresses(const QString &deviceUuid) const
{
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    const auto phone = phones_.constFind(deviceUuid);
    if (phone == phones_.cend())
        return {};
    // The pointers stay valid because the lock is held until the addresses have been copied out.
    QList<const Sighting *> recent;
    for (const Sighting &sighting : *phone)
        if (trustedAt(sighting, now) && now < sighting.lastHeard + kHeardTogether)
            recent << &sighting;
    if (recent.size() < 2)
        return {};
    // Ordered by the start of trust, not by the latest heartbeat, so the result does not flip as
    // two addresses take turns. If one began at 0 s and another at 40 s, only the second is
    // returned.
    std::sort(recent.begin(), recent.end(), [](const Sighting *a, const Sighting *b) { return a->since < b->since; });
    QList<QHostAddress> others;
    for (qsizetype i = 1; i < recent.size(); ++i)
        others << recent[i]->address;
    return others;
}

bool TrustedPeers::isTrustedPhone(const QString &deviceUuid) const
{
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    const auto phone = phones_.constFind(deviceUuid);
    return phone != phones_.cend() &&
           std::any_of(phone->cbegin(), phone->cend(), [now](const Sighting &s) { return trustedAt(s, now); });
}

// Does not sweep, so expired phones are counted until the next trust() or renew().
qsizetype TrustedPeers::phoneCount() const
{
    const std::lock_guard lock(mutex_);
    return phones_.size();
}

bool TrustedPeers::admits(const QHostAddress &peer, const QString &path) const
{
    // Locks and releases the mutex itself, so it has to be called before the lock below is taken.
    if (isTrusted(peer))
        return true;
    const QHostAddress address = canonicalPeer(peer);
    {
        const std::lock_guard lock(mutex_);
        // Decides only about logging; the answer is false either way. Once the set is full,
        // further addresses are refused without a line.
        if (refusalsLogged_.contains(address) || refusalsLogged_.size() >= kMaxLoggedRefusals)
            return false;
        refusalsLogged_.insert(address);
    }
    XLog::d(QStringLiteral("refused ") + XLog::outside(path) + QStringLiteral(" from ") + address.toString() +
                QStringLiteral(": not a paired phone"),
            kTag);
    return false;
}

// Sweeps by the priority limit, not the trust limit, so that lapsed addresses keep their priority.
// Phones left without a sighting are removed.
void TrustedPeers::dropExpired(TimePoint now)
{
    for (auto phone = phones_.begin(); phone != phones_.end();) {
        phone->removeIf([now](const Sighting &s) { return now >= s.lastHeard + kPriorityAfterLastHeartbeat; });
        // erase() returns the next entry; stepping on from an erased iterator would be invalid.
        phone = phone->isEmpty() ? phones_.erase(phone) : std::next(phone);
    }
}

} // namespace ombrix
