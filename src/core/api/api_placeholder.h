#pragma once

#include "core/http/route_handler.h"

namespace ombrix {

// Answers a route whose work is not available in this build, in the same
// shape as the other routes' error answers.
class PlaceholderApi : public http::RouteHandler {
public:
    QCoro::Task<http::HttpResponse> build(http::HttpRequest) override
    {
        co_return http::HttpResponse::json({{"result", "error: not available"}});
    }
};

} // namespace ombrix
