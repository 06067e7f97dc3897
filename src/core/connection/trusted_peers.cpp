#include "connection/trusted_peers.h"

#include "log/xlog.h"

namespace ombrix {

namespace {

QHostAddress normalised(const QHostAddress &peer)
{
    bool isIPv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIPv4); // also for ::ffff:a.b.c.d
    if (isIPv4)
        return QHostAddress(ipv4);
    QHostAddress address = peer;
    address.setScopeId({});
    return address;
}

} // namespace

void TrustedPeers::trust(const QHostAddress &peer)
{
    const QHostAddress address = normalised(peer);
    if (address.isNull())
        return;
    const std::lock_guard lock(mutex_);
    trusted_.insert(address);
}

bool TrustedPeers::isTrusted(const QHostAddress &peer) const
{
    const QHostAddress address = normalised(peer);
    const std::lock_guard lock(mutex_);
    return trusted_.contains(address);
}

bool TrustedPeers::admits(const QHostAddress &peer, const QString &path) const
{
    const QHostAddress address = normalised(peer);
    {
        const std::lock_guard lock(mutex_);
        if (trusted_.contains(address))
            return true;
        if (refusalsLogged_.contains(address) || refusalsLogged_.size() >= kMaxLoggedRefusals)
            return false;
        refusalsLogged_.insert(address);
    }
    XLog::d(QStringLiteral("refused ") + path + QStringLiteral(" from ") + address.toString() +
                QStringLiteral(": not a paired phone"),
            QStringLiteral("TrustedPeers"));
    return false;
}

} // namespace ombrix
