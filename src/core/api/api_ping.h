#pragma once

#include "core/http/route_handler.h"

#include <functional>
#include <optional>

namespace ombrix {

class PairedDevices;
class TrustedPeers;

// "/ping": the phone's heartbeat. Always answered {"result": "ok"} once the
// body has been read. A heartbeat carrying the UUID of a phone paired before
// trusts the address it came from, and keeps it trusted (TrustedPeers), so a
// paired phone regains access after a restart of the desktop, or after a
// while away, without pairing again.
class PingApi : public http::RouteHandler {
public:
    using HeartbeatListener = std::function<void(const std::optional<QString> &uuid)>;

    // Without `devices` and `peers`, no heartbeat trusts anyone.
    explicit PingApi(HeartbeatListener onHeartbeat = {}, PairedDevices *devices = nullptr,
                     TrustedPeers *peers = nullptr);
    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

    static std::optional<QString> _readUuid(const http::HttpRequest &request);

private:
    QCoro::Task<> _trustIfPaired(const QString &uuid, const QHostAddress &peer);

    HeartbeatListener onHeartbeat_;
    PairedDevices *devices_;
    TrustedPeers *peers_;
};

} // namespace ombrix
