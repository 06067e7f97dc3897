#include "core/api/api_albums_name_count_cover_id.h"

#include "core/album/album_catalogue.h"
#include "core/api/handler_attempt.h"
#include "core/log/xlog.h"

namespace ombrix {

QCoro::Task<http::HttpResponse> AlbumsNameCountCoverIdApi::build(http::HttpRequest)
{
    const auto outcome = co_await _handleRequest();
    co_return answerWith(outcome);
}

QCoro::Task<CatalogueOutcome<AlbumsNameCountCoverResponse>> AlbumsNameCountCoverIdApi::_handleRequest()
{
    // Named first: GCC 12 destroys an aggregate built around a co_await twice.
    auto albums = co_await attempt(catalogue_->getAlbumsNameCountCoverId());
    if (albums.failed()) {
        XLog::d(QStringLiteral("_handleRequest error: ") + albums.error, QStringLiteral("AlbumService"));
        co_return WorkFailure{"album summary failed"};
    }
    co_return AlbumsNameCountCoverResponse{std::move(*albums.value)};
}

} // namespace ombrix
