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
#include <utility>
#include <vector>

namespace ombrix {

// The same text as AssetIdListResponse::toJsonText, for a list that is never
// held in memory: each pair is written as the store's scan hands it over,
// into files without a name (the ids into one, the paths into another), and
// the answer is sent from them while they grow: the ids as their buffer
// fills, the paths once the last id is written. Memory stays at two write
// buffers whatever the length of the list, and a slow reader never holds up
// the scan. Written on one thread at a time; opens its files on first use.
//
// Several readers may share one list, each from its first byte: identical
// requests that wait for the same scan get one answer, written once.
class StreamedAssetIdList : public database::AssetIdPathSink, public std::enable_shared_from_this<StreamedAssetIdList> {
public:
    // Called on the writer's thread when the list is complete (no failure)
    // or has stopped short (why).
    using Ended = std::function<void(const std::optional<QString> &failure)>;

    // `folder`: where the files are made (they never get a name there).
    StreamedAssetIdList(QString folder, std::optional<QString> albumName, Ended ended = {});
    ~StreamedAssetIdList() override;

    // A reader of the whole list, or null once the list takes no more: its
    // scan has begun (a reader must find every record committed before it
    // asked, and the scan's snapshot may be older), it failed, or every
    // reader it had went away. The list stops when its last reader goes.
    std::shared_ptr<http::StreamedBody> newReader();

    void begin() override;
    // Throw std::runtime_error when a file cannot be made or written, or once
    // every reader has gone away.
    void add(QByteArrayView assetId, QByteArrayView savedPath) override;
    void finish() override;
    void fail(const QString &reason) override;

    // Fulfilled once the first bytes can be sent, or the list is complete,
    // or it failed.
    QFuture<void> begun() const { return begun_.future(); }
    // Whether it failed, or every reader went away, before the end.
    bool failed() const;
    bool complete() const;
    // Every reader it had went away.
    bool abandoned() const { return abandoned_.load(); }

    // What its files hold on disk now.
    std::uint64_t fileBytes() const { return fileBytes_.load(std::memory_order_relaxed); }
    // Empties the files of a complete list (their room goes back to the disk
    // at once) and fails its readers: one still sending is cut off, since
    // what it sends from is gone.
    void release();
    bool released() const;

    // Called on any thread when the list completes, fails or goes. Set
    // before the list is shared.
    void setChangeListener(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    struct Output;
    class Reader;

    void open();
    // Gives the files' room back; the writer is done with them.
    void emptyFiles();
    // Under mutex_: makes what has been flushed sendable and wakes the readers.
    void publish(std::unique_lock<std::mutex> &lock);
    http::StreamedBody::Next next(Reader &reader, std::function<void()> wake);
    void leave(Reader &reader);

    QString folder_;
    std::optional<QString> albumName_;
    Ended ended_;
    std::unique_ptr<Output> ids_;
    std::unique_ptr<Output> paths_;
    qint64 listed_ = 0;
    qint64 idsPublished_ = 0; // the writer's own copy of idsReady_
    std::atomic<bool> abandoned_ = false;
    std::atomic<std::uint64_t> fileBytes_ = 0;
    std::function<void()> changed_;

    // Between the writer, the readers and whoever hands out readers.
    mutable std::mutex mutex_;
    std::uint64_t idsReady_ = 0;   // bytes of the ids' file that may be sent
    std::uint64_t pathsReady_ = 0; // bytes of the paths' file, once complete
    bool started_ = false;         // the scan has begun
    bool complete_ = false;
    bool failed_ = false;
    bool released_ = false;
    int readers_ = 0; // handed out and not gone
    bool hadReader_ = false;
    std::vector<std::pair<const Reader *, std::function<void()>>> wakes_;
    QPromise<void> begun_;
    bool begunReported_ = false;
};

} // namespace ombrix
