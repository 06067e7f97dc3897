#include "core/api/api_file.h"

#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "core/api/download_answer.h"
#include "core/api/handler_attempt.h"
#include "core/log/xlog.h"

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("FileApi");

} // namespace

QCoro::Task<http::HttpResponse> FileApi::build(http::HttpRequest request)
{
    const Served served = co_await _handleFileRequest(std::move(request));
    XLog::d(QStringLiteral("file api path: ") + XLog::outside(textOrNull(served.path)), kTag);
    if (served.heldBack)
        co_return http::HttpResponse::withStatus(404);
    co_return downloadAnswer(served.path);
}

QCoro::Task<FileApi::Served> FileApi::_handleFileRequest(http::HttpRequest request)
{
    const auto id = downloadAssetId(request, kTag);
    if (!id)
        co_return Served{};

    auto served = co_await attempt(_servedPath(*id));
    if (served.failed()) {
        XLog::d(QStringLiteral("_handleFileRequest error ") + served.error, kTag);
        co_return Served{};
    }
    co_return std::move(*served.value);
}

QCoro::Task<FileApi::Served> FileApi::_servedPath(QString assetId)
{
    // Each result is named apart from its co_await: GCC 12 destroys an
    // aggregate temporary twice in an expression that holds one.
    Served served;
    served.path = co_await files_->getFilePathByAssetId(assetId);
    if (!served.path) {
        const bool held = co_await catalogue_->isHeldBack(std::move(assetId));
        served.heldBack = held;
        co_return served;
    }
    if (served.path->isEmpty())
        co_return served;
    served.path = co_await files_->resolveStoredFile(*served.path);
    co_return served;
}

} // namespace ombrix
