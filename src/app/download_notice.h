#pragma once

#include "core/http/route_handler.h"

#include <functional>
#include <memory>

namespace ombrix {

// A download route that says when a phone asks for a file, so that a full
// check of the backup keeps out of its way; the answer is the route's own.
class NoticedDownload : public http::RouteHandler {
public:
    NoticedDownload(std::unique_ptr<http::RouteHandler> route, std::function<void()> asked)
        : route_(std::move(route))
        , asked_(std::move(asked))
    {
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override
    {
        if (asked_)
            asked_();
        return route_->build(std::move(request));
    }

private:
    std::unique_ptr<http::RouteHandler> route_;
    std::function<void()> asked_;
};

} // namespace ombrix
