#pragma once

#include "core/http/http_request.h"
#include "core/http/http_response.h"

#include <QCoro/QCoroTask>

namespace ombrix::http {

// One object per route, created when the route table is built. `build` runs
// on the main thread; it may co_await (the store, a dialog, a timer) and gives
// exactly one answer. It keeps nothing per request in the object itself.
class RouteHandler {
public:
    virtual ~RouteHandler() = default;
    virtual QCoro::Task<HttpResponse> build(HttpRequest request) = 0;
};

} // namespace ombrix::http
