/*
 * Resolves an asset id to the path of its stored file and hands that path to downloadAnswer. A
 * request without a usable id and a failed lookup both end as an absent path; the latter is logged
 * first.
 */
#include "core/api/api_file.h"

#include "core/album/service_album.h"
#include "core/api/download_answer.h"
#include "core/api/handler_attempt.h"
#include "core/log/xlog.h"

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("FileApi");

} // namespace

QCoro::Task<http::HttpResponse> FileApi::build(http::HttpRequest request)
{
    const auto path = co_await _handleFileRequest(std::move(request));
    XLog::d(QStringLiteral("file api path: ") + XLog::outside(textOrNull(path)), kTag);
    co_return downloadAnswer(path);
}

QCoro::Task<std::optional<QString>> FileApi::_handleFileRequest(http::HttpRequest request)
{
    const auto id = downloadAssetId(request, kTag);
    if (!id)
        co_return std::nullopt;

    // One attempt covers both the record lookup and the resolving inside _servedPath.
    auto served = co_await attempt(_servedPath(*id));
    if (served.failed()) {
        XLog::d(QStringLiteral("_handleFileRequest error ") + served.error, kTag);
        co_return std::nullopt;
    }
    co_return std::move(*served.value);
}

QCoro::Task<std::optional<QString>> FileApi::_servedPath(QString assetId)
{
    const auto savedPath = co_await albums_->getFilePathByAssetId(std::move(assetId));
    // An absent or empty path goes back unchanged, so there is nothing to resolve.
    if (!savedPath || savedPath->isEmpty())
        co_return savedPath;
    co_return co_await albums_->resolveStoredFile(*savedPath);
}

} // namespace ombrix
