#pragma once

#include "core/http/route_handler.h"

#include <optional>

namespace ombrix {

class AlbumService;

// "/getThumbnailFile": the thumbnail of the asset named by the "id"
// parameter, made on the first request for it.
class ThumbnailFileApi : public http::RouteHandler {
public:
    explicit ThumbnailFileApi(AlbumService &albums)
        : albums_(&albums)
    {
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    QCoro::Task<std::optional<QString>> _handleFileRequest(http::HttpRequest request);

    AlbumService *albums_;
};

} // namespace ombrix
