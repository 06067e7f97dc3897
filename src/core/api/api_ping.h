#pragma once

#include "http/route_handler.h"

#include <functional>
#include <optional>

namespace ombrix {

// "/ping": the phone's heartbeat. Always answered {"result": "ok"}.
class PingApi : public http::RouteHandler {
public:
    using HeartbeatListener = std::function<void(const std::optional<QString> &uuid)>;

    explicit PingApi(HeartbeatListener onHeartbeat = {});
    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

    static std::optional<QString> _readUuid(const http::HttpRequest &request);

private:
    HeartbeatListener onHeartbeat_;
};

} // namespace ombrix
