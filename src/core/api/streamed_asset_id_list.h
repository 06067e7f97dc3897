#pragma once

#include "core/database/asset_collection.h"
#include "core/http/streamed_body.h"

#include <QByteArrayView>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrix {

// The same text as AssetIdListResponse::toJsonText, for a list that is never
// held in memory: each pair is written as the store's scan hands it over,
// into files without a name (the ids into one, the paths into another), and
// the answer is sent from them while they grow: the ids as their buffer
// fills, the paths once the last id is written. Memory stays at two write
// buffers whatever the length of the list, and a slow reader never holds up
// the scan. Written on one thread at a time; opens its files on first use.
class StreamedAssetIdList : public database::AssetIdPathSink, public http::StreamedBody {
public:
    // Called on the writer's thread when the list is complete (no failure)
    // or has stopped short (why).
    using Ended = std::function<void(const std::optional<QString> &failure)>;

    // `folder`: where the files are made (they never get a name there).
    StreamedAssetIdList(QString folder, std::optional<QString> albumName, Ended ended = {});
    ~StreamedAssetIdList() override;

    // Throw std::runtime_error when a file cannot be made or written, or once
    // the reader has gone away.
    void add(QByteArrayView assetId, QByteArrayView savedPath) override;
    void finish() override;
    void fail(const QString &reason) override;

    Next next(std::function<void()> wake) override;
    void abandon() override;

    // Fulfilled once the first bytes can be sent, or the list is complete,
    // or it failed.
    QFuture<void> begun() const { return begun_.future(); }
    // Whether it failed, or the reader went away, before the end.
    bool failed() const;

private:
    struct Output;

    void open();
    // Under mutex_: makes what has been flushed sendable and wakes the reader.
    void publish(std::unique_lock<std::mutex> &lock);

    QString folder_;
    std::optional<QString> albumName_;
    Ended ended_;
    std::unique_ptr<Output> ids_;
    std::unique_ptr<Output> paths_;
    qint64 listed_ = 0;
    qint64 idsPublished_ = 0; // the writer's own copy of idsReady_
    std::atomic<bool> abandoned_ = false;

    // Between the writer and the reader.
    mutable std::mutex mutex_;
    std::uint64_t idsReady_ = 0;   // bytes of the ids' file that may be sent
    std::uint64_t pathsReady_ = 0; // bytes of the paths' file, once complete
    bool complete_ = false;
    bool failed_ = false;
    bool inPaths_ = false;      // the reader is past the ids
    std::uint64_t handedOut_ = 0; // of the file the reader is in
    std::function<void()> wake_;
    QPromise<void> begun_;
    bool begunReported_ = false;
};

} // namespace ombrix
