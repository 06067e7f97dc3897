#pragma once

#include "core/api/catalogue_outcome.h"
#include "core/api/response_get_asset_info.h"
#include "core/http/route_handler.h"

namespace ombrix {

class AlbumService;

// "/assetInfo": the details of the asset named by the payload's "id".
class AssetInfoApi : public http::RouteHandler {
public:
    explicit AssetInfoApi(AlbumService &albums) : albums_(&albums) {}

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    QCoro::Task<CatalogueOutcome<GetAssetInfoResponse>> _handleRequest(http::HttpRequest request);

    AlbumService *albums_;
};

} // namespace ombrix
