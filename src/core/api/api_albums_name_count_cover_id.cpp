#include "core/api/api_albums_name_count_cover_id.h"

#include "core/album/service_album.h"
#include "core/log/xlog.h"

namespace ombrix {

QCoro::Task<http::HttpResponse> AlbumsNameCountCoverIdApi::build(http::HttpRequest)
{
    const auto outcome = co_await _handleRequest();
    co_return answerWith(outcome);
}

QCoro::Task<CatalogueOutcome<AlbumsNameCountCoverResponse>> AlbumsNameCountCoverIdApi::_handleRequest()
{
    QString error;
    try {
        // Named first: GCC 12 destroys an aggregate built around a co_await twice.
        auto albums = co_await albums_->getAlbumsNameCountCoverId();
        co_return AlbumsNameCountCoverResponse{std::move(albums)};
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    XLog::d(QStringLiteral("_handleRequest error: ") + error, QStringLiteral("AlbumService"));
    co_return WorkFailure{"album summary failed"};
}

} // namespace ombrix
