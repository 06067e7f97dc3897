#include "api/api_ping.h"

namespace ombrix {

PingApi::PingApi(HeartbeatListener onHeartbeat)
    : onHeartbeat_(std::move(onHeartbeat))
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
    if (onHeartbeat_)
        onHeartbeat_(_readUuid(request));
    co_return http::HttpResponse::json({{"result", "ok"}});
}

} // namespace ombrix
