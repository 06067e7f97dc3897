#pragma once

#include "core/api/catalogue_outcome.h"
#include "core/api/list_file_budget.h"
#include "core/api/request_asset_id_list.h"
#include "core/api/response_asset_id_list.h"
#include "core/api/streamed_asset_id_list.h"
#include "core/http/route_handler.h"

#include <QString>

#include <map>
#include <memory>
#include <variant>

namespace ombrix {

class AlbumCatalogue;

// "/assetIdList": the asset ids of one album, or of all albums, with the
// desktop path of each one's file.
class AssetIdListApi : public http::RouteHandler {
public:
    // The user's cache folder, or the temporary folder where there is none.
    static QString defaultAnswerFolder();

    // Lists are written into files without a name in `answerFolder` and
    // sent from there as they are written, within `limits` together.
    explicit AssetIdListApi(AlbumCatalogue &catalogue, QString answerFolder = defaultAnswerFolder(),
                            ListFileBudget::Limits limits = {})
        : catalogue_(&catalogue)
        , answerFolder_(std::move(answerFolder))
        , budget_(limits)
    {
    }

    ListFileBudget &listFiles() { return budget_; }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    // A reader of the list, its first bytes written.
    using Outcome = std::variant<std::shared_ptr<http::StreamedBody>, WorkFailure>;

    QCoro::Task<Outcome> _handleRequest(http::HttpRequest request);
    // The list a valid request asks for (its album name present); throws
    // when the store fails.
    QCoro::Task<Outcome> _list(AssetIdListRequest query);

    AlbumCatalogue *catalogue_;
    QString answerFolder_;
    // The lists being written, by what they list and the name they echo, for
    // identical requests to share while their scan has not begun.
    std::map<QString, std::weak_ptr<StreamedAssetIdList>> waiting_;
    ListFileBudget budget_;
};

} // namespace ombrix
