#include "api/api_asset_id_list.h"

#include "album/service_album.h"
#include "api/request_asset_id_list.h"
#include "log/xlog.h"

#include <QDateTime>

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("AssetIdListApi");

} // namespace

QCoro::Task<http::HttpResponse> AssetIdListApi::build(http::HttpRequest request)
{
    const auto outcome = co_await _handleRequest(std::move(request));
    co_return answerWith(outcome);
}

QCoro::Task<CatalogueOutcome<AssetIdListResponse>> AssetIdListApi::_handleRequest(http::HttpRequest request)
{
    if (!request.payload)
        co_return WorkFailure{"payload null"};
    XLog::d(QStringLiteral("_handleRequest payload: ") + request.payload->toLogString(), kTag);

    // No co_return inside a handler: GCC 12 mishandles a coroutine that
    // finishes from within a catch block.
    AssetIdListRequest query;
    std::optional<QString> invalid;
    try {
        query = AssetIdListRequest::fromJson(request.payload->values);
    } catch (const std::exception &e) {
        invalid = QString::fromUtf8(e.what());
    }
    if (invalid) {
        XLog::d(QStringLiteral("_handleRequest error ") + *invalid, kTag);
        co_return WorkFailure{"invalid request"};
    }
    XLog::d(QStringLiteral("_handleRequest ") + query.albumName.value_or(QStringLiteral("null")), kTag);
    // Required even when "isAll" asks for every album: the answer echoes it.
    if (!query.albumName)
        co_return WorkFailure{"albumName null"};

    QString error;
    try {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        const bool all = query.albumName->isEmpty() || query.isAll.value_or(false);
        database::AssetIdPathMap paths;
        if (all)
            paths = co_await albums_->getAllAssetIdListAndPath();
        else
            paths = co_await albums_->getAssetIdListAndPathByAlbumName(*query.albumName);
        const qint64 end = QDateTime::currentMSecsSinceEpoch();
        XLog::d(QStringLiteral("get asset id and path list cost: %1").arg(end - start), kTag);
        co_return AssetIdListResponse{query.albumName, std::nullopt, std::nullopt, std::move(paths.assetIds),
                                      std::move(paths.savedPaths)};
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    XLog::d(QStringLiteral("_handleRequest error ") + error, kTag);
    co_return WorkFailure{"asset id list failed"};
}

} // namespace ombrix
