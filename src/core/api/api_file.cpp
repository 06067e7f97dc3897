#include "core/api/api_file.h"

#include "core/album/service_album.h"
#include "core/api/download_answer.h"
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

    QString error;
    try {
        const auto savedPath = co_await albums_->getFilePathByAssetId(*id);
        if (!savedPath || savedPath->isEmpty())
            co_return savedPath;
        co_return co_await albums_->resolveStoredFile(*savedPath);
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
