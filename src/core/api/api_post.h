#pragma once

#include "core/http/route_handler.h"

namespace ombrix {

// "/post": echoes the integer "id" of the payload as "api_id"; answers in every case.
class PostApi : public http::RouteHandler {
public:
    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;
};

} // namespace ombrix
