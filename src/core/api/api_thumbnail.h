#pragma once

#include "core/http/route_handler.h"

#include <optional>

namespace ombrix {

class ThumbnailService;

// "/getThumbnailFile": the thumbnail of the asset named by the "id"
// parameter, made on the first request for it.
class ThumbnailFileApi : public http::RouteHandler {
public:
    explicit ThumbnailFileApi(ThumbnailService &thumbnails)
        : thumbnails_(&thumbnails)
    {
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    QCoro::Task<std::optional<QString>> _handleFileRequest(http::HttpRequest request);

    ThumbnailService *thumbnails_;
};

} // namespace ombrix
