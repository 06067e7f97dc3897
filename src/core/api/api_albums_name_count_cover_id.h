#pragma once

#include "core/api/catalogue_outcome.h"
#include "core/api/response_album_name_count_cover.h"
#include "core/http/route_handler.h"

namespace ombrix {

class AlbumCatalogue;

// "/assetInfos": the album summary. The request body is not read.
class AlbumsNameCountCoverIdApi : public http::RouteHandler {
public:
    explicit AlbumsNameCountCoverIdApi(AlbumCatalogue &catalogue)
        : catalogue_(&catalogue)
    {
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    QCoro::Task<CatalogueOutcome<AlbumsNameCountCoverResponse>> _handleRequest();

    AlbumCatalogue *catalogue_;
};

} // namespace ombrix
