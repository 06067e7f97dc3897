#include "core/api/api_asset_info.h"

#include "core/album/stored_files.h"
#include "core/api/handler_attempt.h"
#include "core/log/xlog.h"

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("AssetInfoApi");

} // namespace

QCoro::Task<http::HttpResponse> AssetInfoApi::build(http::HttpRequest request)
{
    const auto outcome = co_await _handleRequest(std::move(request));
    co_return answerWith(outcome);
}

QCoro::Task<CatalogueOutcome<GetAssetInfoResponse>> AssetInfoApi::_handleRequest(http::HttpRequest request)
{
    if (!request.payload) {
        XLog::d(QStringLiteral("_handleFileRequest map is null"), kTag);
        co_return WorkFailure{"payload null"};
    }
    const auto &id = request.payload->value("id");
    if (!id.is_null() && !id.is_string()) {
        XLog::d(QStringLiteral("_handleFileRequest error \"id\" must be a text, not ")
                    + QString::fromUtf8(id.type_name()),
                kTag);
        co_return WorkFailure{"invalid request"};
    }
    const QString assetId = id.is_string() ? QString::fromStdString(id.get_ref<const std::string &>()) : QString();
    if (assetId.isEmpty()) {
        XLog::d(QStringLiteral("_handleFileRequest id is null"), kTag);
        co_return WorkFailure{"id null or empty"};
    }

    const auto found = co_await attempt(files_->getDbAssetById(assetId));
    if (found.failed()) {
        XLog::d(QStringLiteral("_handleFileRequest error ") + found.error, kTag);
        co_return WorkFailure{"asset info failed"};
    }
    const std::optional<database::Asset> &asset = *found.value;
    if (!asset)
        co_return WorkFailure{"asset not found"};
    // The answer never carries the id, the desktop path or the media type.
    co_return GetAssetInfoResponse{asset->title, std::nullopt,       asset->albumName,   std::nullopt,
                                   std::nullopt, asset->createdTime, asset->modifiedTime};
}

} // namespace ombrix
