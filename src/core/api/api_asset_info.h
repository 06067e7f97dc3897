#pragma once

#include "core/api/catalogue_outcome.h"
#include "core/api/response_get_asset_info.h"
#include "core/http/route_handler.h"

namespace ombrix {

class StoredFiles;

// "/assetInfo": the details of the asset named by the payload's "id".
class AssetInfoApi : public http::RouteHandler {
public:
    explicit AssetInfoApi(StoredFiles &files)
        : files_(&files)
    {
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    QCoro::Task<CatalogueOutcome<GetAssetInfoResponse>> _handleRequest(http::HttpRequest request);

    StoredFiles *files_;
};

} // namespace ombrix
