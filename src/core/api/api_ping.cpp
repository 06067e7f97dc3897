#include "core/api/api_ping.h"

#include "core/api/handler_attempt.h"
#include "core/pairing/paired_devices.h"
#include "core/connection/trusted_peers.h"
#include "core/log/xlog.h"

namespace ombrix {

PingApi::PingApi(HeartbeatListener onHeartbeat, PairedDevices *devices, TrustedPeers *peers)
    : onHeartbeat_(std::move(onHeartbeat))
    , devices_(devices)
    , peers_(peers)
{
}

std::optional<QString> PingApi::_readUuid(const http::HttpRequest &request)
{
    if (!request.payload)
        return std::nullopt;
    return request.payload->text("uuid");
}

QCoro::Task<http::HttpResponse> PingApi::build(http::HttpRequest request)
{
    const std::optional<QString> uuid = _readUuid(request);
    // Only a phone's first heartbeat in a while waits for the store: the phone
    // asks for data right after its answer, which must then be let through.
    if (uuid && !uuid->isEmpty() && devices_ && peers_ && !peers_->renew(request.peer, *uuid))
        co_await _trustIfPaired(*uuid, request.peer);
    // After the trust: the monitor shows the addresses the phone is heard from.
    if (onHeartbeat_)
        onHeartbeat_(uuid);
    co_return http::HttpResponse::json({{"result", "ok"}});
}

QCoro::Task<> PingApi::_trustIfPaired(const QString &uuid, const QHostAddress &peer)
{
    const auto count = co_await attempt(devices_->countByDeviceUuid(uuid));
    // The heartbeat is answered all the same; the next one tries again.
    if (count.failed())
        XLog::d(QStringLiteral("paired phones not read: ") + count.error, QStringLiteral("PingApi"));
    if (count.value.value_or(0) > 0)
        peers_->trust(peer, uuid);
}

} // namespace ombrix
