#include "core/connection/trusted_peers.h"

#include "core/http/connection_limiter.h"
#include "core/log/xlog.h"

namespace ombrix {

QHostAddress canonicalPeer(const QHostAddress &peer)
{
    // The transport counts connections per address the same way.
    return http::ConnectionLimiter::normalised(peer);
}

TrustedPeers::TrustedPeers(Clock clock)
    : clock_(std::move(clock))
{
}

void TrustedPeers::trust(const QHostAddress &peer, const QString &deviceUuid)
{
    const QHostAddress address = canonicalPeer(peer);
    if (address.isNull() || deviceUuid.isEmpty())
        return;
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    dropExpired(now);
    grants_.insert(deviceUuid, Grant{address, now});
}

bool TrustedPeers::renew(const QHostAddress &peer, const QString &deviceUuid)
{
    const QHostAddress address = canonicalPeer(peer);
    if (address.isNull())
        return false;
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    dropExpired(now);
    const auto grant = grants_.find(deviceUuid);
    if (grant == grants_.end())
        return false;
    *grant = Grant{address, now};
    return true;
}

void TrustedPeers::forget(const QString &deviceUuid)
{
    const std::lock_guard lock(mutex_);
    grants_.remove(deviceUuid);
}

bool TrustedPeers::isTrusted(const QHostAddress &peer) const
{
    const QHostAddress address = canonicalPeer(peer);
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    return trustedLocked(address, now);
}

std::optional<QString> TrustedPeers::phoneAt(const QHostAddress &peer) const
{
    const QHostAddress address = canonicalPeer(peer);
    const TimePoint now = clock_();
    const std::lock_guard lock(mutex_);
    std::optional<QString> phone;
    TimePoint latest{};
    for (auto grant = grants_.cbegin(); grant != grants_.cend(); ++grant) {
        if (grant->address != address || now >= grant->lastHeard + kTrustAfterLastHeartbeat)
            continue;
        if (!phone || grant->lastHeard > latest) {
            phone = grant.key();
            latest = grant->lastHeard;
        }
    }
    return phone;
}

qsizetype TrustedPeers::grantCount() const
{
    const std::lock_guard lock(mutex_);
    return grants_.size();
}

bool TrustedPeers::admits(const QHostAddress &peer, const QString &path) const
{
    const QHostAddress address = canonicalPeer(peer);
    const TimePoint now = clock_();
    {
        const std::lock_guard lock(mutex_);
        if (trustedLocked(address, now))
            return true;
        if (refusalsLogged_.contains(address) || refusalsLogged_.size() >= kMaxLoggedRefusals)
            return false;
        refusalsLogged_.insert(address);
    }
    XLog::d(QStringLiteral("refused ") + XLog::outside(path) + QStringLiteral(" from ") + address.toString() +
                QStringLiteral(": not a paired phone"),
            QStringLiteral("TrustedPeers"));
    return false;
}

void TrustedPeers::dropExpired(TimePoint now)
{
    grants_.removeIf(
        [now](QHash<QString, Grant>::iterator grant) { return now >= grant->lastHeard + kTrustAfterLastHeartbeat; });
}

bool TrustedPeers::trustedLocked(const QHostAddress &address, TimePoint now) const
{
    // As many grants as phones heard from in the last minute: a scan is cheaper than a second index.
    for (const Grant &grant : grants_)
        if (grant.address == address && now < grant.lastHeard + kTrustAfterLastHeartbeat)
            return true;
    return false;
}

} // namespace ombrix
