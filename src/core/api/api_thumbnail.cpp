#include "core/api/api_thumbnail.h"

#include "core/album/service_album.h"
#include "core/api/download_answer.h"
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

    QString error;
    try {
        co_return co_await albums_->getThumbnailPathByAssetId(*id);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    // Outside the handler: a coroutine must not end inside a catch block (GCC 12).
    XLog::d(QStringLiteral("_handleFileRequest error ") + error, kTag);
    co_return std::nullopt;
}

} // namespace ombrix
