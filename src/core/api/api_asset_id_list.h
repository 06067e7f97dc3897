#pragma once

#include "api/catalogue_outcome.h"
#include "api/response_asset_id_list.h"
#include "http/route_handler.h"

namespace ombrix {

class AlbumService;

// "/assetIdList": the asset ids of one album, or of all albums, with the
// desktop path of each one's file.
class AssetIdListApi : public http::RouteHandler {
public:
    explicit AssetIdListApi(AlbumService &albums) : albums_(&albums) {}

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    QCoro::Task<CatalogueOutcome<AssetIdListResponse>> _handleRequest(http::HttpRequest request);

    AlbumService *albums_;
};

} // namespace ombrix
