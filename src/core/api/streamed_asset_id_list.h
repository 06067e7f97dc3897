#pragma once

#include "core/database/asset_collection.h"
#include "core/http/streamed_body.h"

#include <QByteArrayView>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ombrix {

// The same text as AssetIdListResponse::toJsonText, for a list that is never
// held in memory whole: each pair is written as the store's scan hands it
// over, into buffers of 1 MiB (the ids into some, the paths into others). A
// reader that keeps up is sent the ids' buffers themselves as they fill; each
// buffer also goes into a file without a name (the ids into one, the paths
// into another), written on a thread of the list's own so that the scan
// never waits on the disk more than a few buffers behind. A reader that falls
// behind, or joins later, reads from the files, and the paths always come
// from their file once the last id is written (the answer gives every id
// first). Memory stays at a few buffers whatever the length of the list, and
// a slow reader never holds up the scan. Written on one thread at a time;
// opens its files on first use.
//
// Several readers may share one list, each from its first byte: identical
// requests get one answer, written once, as long as the scan's snapshot
// holds every record committed before each of them asked.
class StreamedAssetIdList : public database::AssetIdPathSink, public std::enable_shared_from_this<StreamedAssetIdList> {
public:
    // Called on the writer's thread when the list is complete (no failure)
    // or has stopped short (why).
    using Ended = std::function<void(const std::optional<QString> &failure)>;

    // `folder`: where the files are made (they never get a name there).
    StreamedAssetIdList(QString folder, std::optional<QString> albumName, Ended ended = {});
    ~StreamedAssetIdList() override;

    // A reader of the whole list, or null once the list takes no more: a
    // record may have been committed since its scan's snapshot (a reader must
    // find every record committed before it asked), it failed or was
    // released, or every reader it had went away. The list stops when its
    // last reader goes.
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

    // Ids' buffers held in memory for readers that keep up, at most.
    static constexpr int kHeldBuffers = 4;
    // Buffers waiting for their file at most, before the writer waits.
    static constexpr int kMostUnwritten = 4;

private:
    struct Buffer;
    struct Output;
    class Reader;

    void open();
    // Writes `text` as a JSON string into `output`, after a comma unless it
    // is the first.
    void write(Output &output, QByteArrayView text, bool first);
    // Appends the few bytes that close the list, after a new buffer when
    // they do not fit.
    void appendTail(Output &output, QByteArrayView tail);
    // Hands the buffer being filled to the readers and the file writer.
    void seal(Output &output, bool startWriting);
    // Writes the buffers waiting for their files: on the file writer's
    // thread until told to stop, or on the caller's for a list too short to
    // have started it.
    void writeFiles(bool untilStopped);
    // Stops the file writer once it has written what it has (or at once,
    // `discard`) and joins it.
    void stopWriting(bool discard);
    // Under mutex_: lets go of the ids' buffers nobody needs in memory.
    void dropHeld();
    // Gives the files' room back; the writer is done with them.
    void emptyFiles();
    // Under mutex_: makes what has been sealed sendable and wakes the readers.
    void publish(std::unique_lock<std::mutex> &lock);
    http::StreamedBody::Next next(Reader &reader, std::function<void()> wake);
    void leave(Reader &reader);

    QString folder_;
    std::optional<QString> albumName_;
    Ended ended_;
    std::unique_ptr<Output> ids_;
    std::unique_ptr<Output> paths_;
    qint64 listed_ = 0;
    std::atomic<bool> abandoned_ = false;
    std::atomic<std::uint64_t> fileBytes_ = 0;
    std::function<void()> changed_;
    std::thread fileWriter_;

    // Between the writer, the file writer, the readers and whoever hands out
    // readers.
    mutable std::mutex mutex_;
    std::condition_variable filesWanted_;  // the file writer waits for buffers
    std::condition_variable filesWritten_; // the writer waits for room
    std::deque<std::pair<Output *, std::shared_ptr<const Buffer>>> unwritten_;
    bool stopWriting_ = false;
    std::optional<std::string> fileFailure_;
    bool idsSealed_ = false;   // ids_ and paths_ may be read
    bool modeDecided_ = false; // at the first buffer of ids
    bool lone_ = false;        // one reader then: its ids are sent from memory
    bool spilled_ = false;     // the lone reader fell behind: the ids' file has begun
    bool started_ = false;     // the scan has begun
    std::uint64_t snapshotStamp_ = 0;
    bool complete_ = false;
    bool failed_ = false;
    bool released_ = false;
    int readers_ = 0; // handed out and not gone
    bool hadReader_ = false;
    std::vector<Reader *> readerList_;
    std::vector<std::pair<const Reader *, std::function<void()>>> wakes_;
    QPromise<void> begun_;
    bool begunReported_ = false;
};

} // namespace ombrix
