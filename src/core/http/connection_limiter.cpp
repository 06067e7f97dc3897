#include "core/http/connection_limiter.h"

namespace ombrix::http {

ConnectionLimiter::Slot::Slot(ConnectionLimiter &limiter, QHostAddress address, bool trusted)
    : limiter_(limiter)
    , address_(std::move(address))
    , trusted_(trusted)
{
    Count &count = limiter_.perAddress_[address_];
    ++(trusted_ ? count.trusted : count.untrusted);
    ++limiter_.open_;
    if (!trusted_)
        ++limiter_.openUntrusted_;
}

ConnectionLimiter::Slot::~Slot()
{
    --limiter_.open_;
    if (!trusted_)
        --limiter_.openUntrusted_;
    const auto it = limiter_.perAddress_.find(address_);
    --(trusted_ ? it->trusted : it->untrusted);
    // Only addresses with open connections are kept, so the table stays small.
    if (it->trusted == 0 && it->untrusted == 0)
        limiter_.perAddress_.erase(it);
}

std::unique_ptr<ConnectionLimiter::Slot> ConnectionLimiter::admit(const QHostAddress &address, bool trusted)
{
    const QHostAddress peer = normalised(address);
    const Count count = perAddress_.value(peer);
    if (trusted) {
        if (open_ >= limits_.maxConnections || count.trusted + count.untrusted >= limits_.maxPerTrustedAddress)
            return nullptr;
    } else {
        const std::size_t forStrangers =
            limits_.maxConnections - std::min(limits_.reservedForTrusted, limits_.maxConnections);
        if (open_ >= limits_.maxConnections || openUntrusted_ >= forStrangers ||
            count.trusted + count.untrusted >= limits_.maxPerUntrustedAddress)
            return nullptr;
    }
    return std::make_unique<Slot>(*this, peer, trusted);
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
