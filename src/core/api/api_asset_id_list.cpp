#include "core/api/api_asset_id_list.h"

#include "core/album/album_catalogue.h"
#include "core/api/handler_attempt.h"
#include "core/api/request_asset_id_list.h"
#include "core/log/xlog.h"

#include <QCoro/QCoroFuture>

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("AssetIdListApi");

void logCost(qint64 start)
{
    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    XLog::d(QStringLiteral("get asset id and path list cost: %1").arg(end - start), kTag);
}

} // namespace

QString AssetIdListApi::defaultAnswerFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QDir::tempPath() : cache;
}

QCoro::Task<http::HttpResponse> AssetIdListApi::build(http::HttpRequest request)
{
    const Outcome outcome = co_await _handleRequest(std::move(request));
    if (const auto *failure = std::get_if<WorkFailure>(&outcome))
        co_return answerWith(CatalogueOutcome<AssetIdListResponse>(*failure));
    co_return http::HttpResponse::streamed(std::get<std::shared_ptr<http::StreamedBody>>(outcome),
                                           "application/json; charset=UTF-8");
}

QCoro::Task<AssetIdListApi::Outcome> AssetIdListApi::_handleRequest(http::HttpRequest request)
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
        XLog::d(QStringLiteral("_handleRequest error ") + XLog::outside(*invalid), kTag);
        co_return WorkFailure{"invalid request"};
    }
    XLog::d(QStringLiteral("_handleRequest ") + XLog::outside(query.albumName.value_or(QStringLiteral("null"))), kTag);
    // Required even when "isAll" asks for every album: the answer echoes it.
    if (!query.albumName)
        co_return WorkFailure{"albumName null"};

    auto listed = co_await attempt(_list(std::move(query)));
    if (listed.failed()) {
        XLog::d(QStringLiteral("_handleRequest error ") + listed.error, kTag);
        co_return WorkFailure{"asset id list failed"};
    }
    co_return std::move(*listed.value);
}

QCoro::Task<AssetIdListApi::Outcome> AssetIdListApi::_list(AssetIdListRequest query)
{
    const bool all = query.albumName->isEmpty() || query.isAll.value_or(false);
    // Identical requests (the same list, the same name echoed) share a list
    // whose scan has not begun: its snapshot will hold everything committed
    // before any of them asked.
    const QString key = (all ? QStringLiteral("all:") : QStringLiteral("album:")) + *query.albumName;
    std::erase_if(waiting_, [](const auto &entry) { return entry.second.expired(); });
    std::shared_ptr<StreamedAssetIdList> json;
    std::shared_ptr<http::StreamedBody> reader;
    if (const auto found = waiting_.find(key); found != waiting_.end()) {
        json = found->second.lock();
        reader = json ? json->newReader() : nullptr;
        if (reader)
            XLog::d(QStringLiteral("_handleRequest shares the list being written for an identical request"), kTag);
    }
    if (!reader) {
        // The answer is written off the main loop as the store reads it, into
        // files, and sent from them as they grow: a phone that reads slowly
        // holds disk, not memory, and never holds up the scan. Its cost is
        // logged when the last row is written.
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        json = std::make_shared<StreamedAssetIdList>(
            answerFolder_, query.albumName, [start](const std::optional<QString> &failure) {
                if (failure)
                    XLog::d(QStringLiteral("_handleRequest error ") + XLog::outside(*failure), kTag);
                else
                    logCost(start);
            });
        reader = json->newReader();
        waiting_[key] = json;
        // Identical requests may join it while it waits for room in the cache folder.
        if (!co_await budget_.admit(json, all)) {
            json->fail(QStringLiteral("no room for another list in the cache folder"));
            co_return WorkFailure{"asset id list failed"};
        }
        QCoro::Task<> starting = all ? catalogue_->startStreamingAllAssetIdListAndPath(json)
                                     : catalogue_->startStreamingAssetIdListAndPathByAlbumName(*query.albumName, json);
        const auto started = co_await attempt(std::move(starting));
        // Requests that joined it meanwhile hear of it too.
        if (started.failed())
            json->fail(started.error);
    }
    co_await json->begun();
    // Failed before a byte could go out: the phone still gets an answer.
    if (json->failed())
        co_return WorkFailure{"asset id list failed"};
    co_return reader;
}

} // namespace ombrix
