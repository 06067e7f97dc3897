#include "core/api/api_thumbnail.h"

#include "core/album/thumbnail_service.h"
#include "core/api/download_answer.h"
#include "core/api/handler_attempt.h"
#include "core/log/xlog.h"

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("ThumbnailFileApi");

} // namespace

QCoro::Task<http::HttpResponse> ThumbnailFileApi::build(http::HttpRequest request)
{
    co_return downloadAnswer(co_await _handleFileRequest(std::move(request)));
}

QCoro::Task<std::optional<QString>> ThumbnailFileApi::_handleFileRequest(http::HttpRequest request)
{
    const auto id = downloadAssetId(request, kTag);
    if (!id)
        co_return std::nullopt;

    auto thumbnail = co_await attempt(thumbnails_->getThumbnailPathByAssetId(*id));
    if (thumbnail.failed()) {
        XLog::d(QStringLiteral("_handleFileRequest error ") + thumbnail.error, kTag);
        co_return std::nullopt;
    }
    co_return std::move(*thumbnail.value);
}

} // namespace ombrix
