#include "core/api/streamed_asset_id_list.h"

#include "core/api/response_asset_id_list.h"
#include "core/database/store_commits.h"
#include "core/http/json_text.h"
#include "core/platform/unnamed_file.h"

#include <QDir>

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix {

// Bytes of the answer, in the order they are sent. Sealed once full, and
// read from then on by any thread.
struct StreamedAssetIdList::Buffer {
    Buffer(std::size_t capacity, std::uint64_t offset)
        : bytes(new char[capacity]) // left uninitialized: every byte sent is written first
        , capacity(capacity)
        , offset(offset)
    {
    }
    std::uint64_t end() const { return offset + size; }

    std::unique_ptr<char[]> bytes;
    std::size_t capacity;
    std::size_t size = 0;
    std::uint64_t offset; // of its first byte in the file
};

// The ids or the paths: the buffer being filled, the file, and what readers
// may take from them.
struct StreamedAssetIdList::Output {
    static constexpr std::size_t kBufferBytes = 1 << 20;

    explicit Output(const QString &folder)
        : file(folder)
    {
    }

    UnnamedFile file;
    // The writer's own.
    std::shared_ptr<Buffer> filling;
    std::uint64_t sealedByWriter = 0;
    // Under the list's mutex.
    std::uint64_t sealed = 0;                       // may be sent
    std::uint64_t fileStart = 0;                    // where the file begins in the answer
    std::uint64_t written = 0;                      // the file's end, in the answer
    std::deque<std::shared_ptr<const Buffer>> held; // sealed and kept in memory, in order
};

// One reader's place in the list.
class StreamedAssetIdList::Reader : public http::StreamedBody {
public:
    explicit Reader(std::shared_ptr<StreamedAssetIdList> list)
        : list_(std::move(list))
    {
    }
    // leave() may already have run through abandon(); `gone` makes it count once.
    ~Reader() override { list_->leave(*this); }

    Next next(std::function<void()> wake) override { return list_->next(*this, std::move(wake)); }
    void abandon() override { list_->leave(*this); }

    // Under the list's mutex.
    bool inPaths = false;        // past the ids
    std::uint64_t handedOut = 0; // of the file it is in
    bool gone = false;

private:
    // Keeps the list, and with it the open files, alive while a reader exists.
    std::shared_ptr<StreamedAssetIdList> list_;
};

StreamedAssetIdList::StreamedAssetIdList(QString folder, std::optional<QString> albumName, Ended ended)
    : folder_(std::move(folder))
    , albumName_(std::move(albumName))
    , ended_(std::move(ended))
{
    begun_.start();
}

StreamedAssetIdList::~StreamedAssetIdList()
{
    stopWriting(true);
    if (changed_)
        changed_();
}

void StreamedAssetIdList::open()
{
    if (!QDir().mkpath(folder_))
        throw std::runtime_error("cannot make the folder for answers " + folder_.toStdString());
    auto ids = std::make_unique<Output>(folder_);
    auto paths = std::make_unique<Output>(folder_);
    {
        std::lock_guard lock(mutex_);
        ids_ = std::move(ids);
        paths_ = std::move(paths);
    }
    const QByteArray head = AssetIdListResponse::jsonHead(albumName_, std::nullopt, std::nullopt) + "[";
    ids_->filling = std::make_shared<Buffer>(Output::kBufferBytes, 0);
    std::copy(head.begin(), head.end(), ids_->filling->bytes.get());
    ids_->filling->size = std::size_t(head.size());
    paths_->filling = std::make_shared<Buffer>(Output::kBufferBytes, 0);
    paths_->filling->bytes[0] = '[';
    paths_->filling->size = 1;
}

void StreamedAssetIdList::write(Output &output, QByteArrayView text, bool first)
{
    // Room for the text at its most escaped, so that it is written once,
    // not measured first; only a text larger than a buffer is measured.
    std::size_t most = std::size_t(text.size()) * 6 + 3;
    if (most > Output::kBufferBytes)
        most = std::size_t(http::jsonTextSize(text)) + 1;
    if (output.filling->size + most > output.filling->capacity) {
        if (output.filling->size > 0)
            seal(output, true);
        output.filling = std::make_shared<Buffer>(std::max(Output::kBufferBytes, most), output.sealedByWriter);
    }
    char *const start = output.filling->bytes.get();
    char *at = start + output.filling->size;
    if (!first)
        *at++ = ',';
    output.filling->size = std::size_t(http::writeJsonText(at, text) - start);
}

void StreamedAssetIdList::appendTail(Output &output, QByteArrayView tail)
{
    if (output.filling->size + std::size_t(tail.size()) > output.filling->capacity) {
        seal(output, true);
        output.filling = std::make_shared<Buffer>(Output::kBufferBytes, output.sealedByWriter);
    }
    std::copy(tail.begin(), tail.end(), output.filling->bytes.get() + output.filling->size);
    output.filling->size += std::size_t(tail.size());
}

void StreamedAssetIdList::add(QByteArrayView assetId, QByteArrayView savedPath)
{
    // A list nobody reads any more is not worth the rest of the scan.
    if (abandoned_.load(std::memory_order_relaxed))
        throw std::runtime_error("every reader of the answer went away");
    if (!ids_)
        open();
    const bool first = listed_ == 0;
    write(*ids_, assetId, first);
    write(*paths_, savedPath, first);
    ++listed_;
}

void StreamedAssetIdList::seal(Output &output, bool startWriting)
{
    std::shared_ptr<const Buffer> sealed = std::move(output.filling);
    output.sealedByWriter += sealed->size;
    std::unique_lock lock(mutex_);
    if (fileFailure_)
        throw std::runtime_error(*fileFailure_);
    const bool ids = &output == ids_.get();
    if (ids && !modeDecided_) {
        // A lone reader is sent the ids from memory alone, and the list takes
        // no other reader from now on, since its first bytes are in no file.
        modeDecided_ = true;
        lone_ = readers_ == 1;
    }
    // A lone reader's ids go into their file only from when it falls behind
    // (and the last buffer, which goes out from the file with the paths).
    bool toFile = !(ids && lone_ && !spilled_ && startWriting && int(output.held.size()) < kHeldBuffers);
    if (ids && toFile && lone_ && !spilled_) {
        // The file begins with what the reader has yet to send, so that
        // nothing stays in memory for a reader that has stopped taking it.
        spilled_ = true;
        output.fileStart = output.written = output.held.empty() ? sealed->offset : output.held.front()->offset;
        for (const auto &buffer : output.held)
            unwritten_.emplace_back(&output, buffer);
    }
    if (toFile) {
        unwritten_.emplace_back(&output, sealed);
        if (startWriting && !fileWriter_.joinable())
            fileWriter_ = std::thread([this] { writeFiles(true); });
        filesWanted_.notify_one();
        // The disk sets the pace once it is a few buffers behind.
        if (fileWriter_.joinable()) {
            filesWritten_.wait(lock, [this] { return int(unwritten_.size()) <= kMostUnwritten || fileFailure_; });
            if (fileFailure_)
                throw std::runtime_error(*fileFailure_);
        }
    }
    // The paths go out only after the last id: only the ids are sent from
    // memory. The last buffers go out from the files, once complete.
    if (!ids || !startWriting)
        return;
    output.held.push_back(std::move(sealed));
    output.sealed = output.sealedByWriter;
    idsSealed_ = true;
    publish(lock);
}

void StreamedAssetIdList::writeFiles(bool untilStopped)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (untilStopped)
            filesWanted_.wait(lock, [this] { return !unwritten_.empty() || stopWriting_; });
        if (unwritten_.empty())
            return;
        const auto [output, buffer] = unwritten_.front();
        lock.unlock();
        std::optional<std::string> failure;
        try {
            output->file.append(buffer->bytes.get(), buffer->size);
        } catch (const std::exception &e) {
            failure = e.what();
        }
        lock.lock();
        if (failure) {
            fileFailure_ = std::move(failure);
            unwritten_.clear();
            filesWritten_.notify_all();
            return;
        }
        // Dropped meanwhile: the list failed.
        if (unwritten_.empty() || unwritten_.front().second != buffer)
            continue;
        unwritten_.pop_front();
        output->written += buffer->size;
        fileBytes_.store(ids_->written - ids_->fileStart + paths_->written, std::memory_order_relaxed);
        filesWritten_.notify_all();
        if (output == ids_.get() && idsSealed_) {
            // A reader behind what memory holds may go on from the file. (The
            // last buffers are sendable only once the list is complete.)
            dropHeld();
            publish(lock);
            lock.lock();
        }
    }
}

void StreamedAssetIdList::stopWriting(bool discard)
{
    {
        std::lock_guard lock(mutex_);
        stopWriting_ = true;
        if (discard)
            unwritten_.clear();
    }
    filesWanted_.notify_all();
    if (fileWriter_.joinable())
        fileWriter_.join();
}

void StreamedAssetIdList::dropHeld()
{
    if (!idsSealed_)
        return;
    auto &held = ids_->held;
    // What every reader has sent goes (a reader joining later finds it in
    // the file, or waits for the file to have it).
    std::erase_if(held, [this](const std::shared_ptr<const Buffer> &buffer) {
        return std::all_of(readerList_.begin(), readerList_.end(), [&buffer](const Reader *reader) {
            return reader->inPaths || reader->handedOut >= buffer->end();
        });
    });
    // Of the rest, what the file has, beyond the few kept for readers that
    // keep up. A lone reader's buffers from before the file began stay until
    // it has sent them: they are no more than the few.
    const auto inFile = [this](const std::shared_ptr<const Buffer> &buffer) {
        return (!lone_ || spilled_) && buffer->offset >= ids_->fileStart && buffer->end() <= ids_->written;
    };
    for (auto at = held.begin(); at != held.end() && (complete_ || int(held.size()) > kHeldBuffers);) {
        if (inFile(*at))
            at = held.erase(at);
        else
            ++at;
    }
}

void StreamedAssetIdList::finish()
{
    if (!ids_)
        open();
    appendTail(*ids_, "]");
    appendTail(*ids_, AssetIdListResponse::kJsonBetweenLists);
    appendTail(*paths_, "]}");
    // A list of less than a buffer never started the file writer: its files
    // are written here, at once.
    seal(*paths_, false);
    seal(*ids_, false);
    if (fileWriter_.joinable())
        stopWriting(false);
    else
        writeFiles(false);
    {
        std::lock_guard lock(mutex_);
        if (fileFailure_)
            throw std::runtime_error(*fileFailure_);
    }
    if (ended_)
        ended_(std::nullopt);
    {
        std::unique_lock lock(mutex_);
        complete_ = true;
        ids_->sealed = ids_->written;
        idsSealed_ = true;
        dropHeld();
        publish(lock);
    }
    if (changed_)
        changed_();
}

void StreamedAssetIdList::fail(const QString &reason)
{
    stopWriting(true);
    if (ended_)
        ended_(reason);
    {
        std::unique_lock lock(mutex_);
        failed_ = true;
        if (idsSealed_)
            ids_->held.clear();
        // No reader can finish it now: its room goes back at once.
        emptyFiles();
        publish(lock);
    }
    if (changed_)
        changed_();
}

void StreamedAssetIdList::release()
{
    std::unique_lock lock(mutex_);
    if (!complete_ || released_)
        return;
    released_ = true;
    failed_ = true;
    emptyFiles();
    publish(lock);
}

void StreamedAssetIdList::emptyFiles()
{
    // A session sending from them meanwhile finds them shorter than it was
    // told, and ends its connection.
    for (const auto &output : {ids_.get(), paths_.get()}) {
        // A file that cannot be emptied goes with its last reader instead.
        if (output && ::ftruncate(output->file.fd(), 0) != 0)
            continue;
    }
    fileBytes_.store(0, std::memory_order_relaxed);
}

bool StreamedAssetIdList::released() const
{
    std::lock_guard lock(mutex_);
    return released_;
}

bool StreamedAssetIdList::complete() const
{
    std::lock_guard lock(mutex_);
    return complete_;
}

void StreamedAssetIdList::publish(std::unique_lock<std::mutex> &lock)
{
    const bool first = !begunReported_;
    begunReported_ = true;
    // Taken out under the lock and called after it is released, because a wake may call straight
    // back into next() or leave(), which lock the same mutex. A reader that leaves in between can
    // still have its wake called.
    const auto wakes = std::exchange(wakes_, {});
    lock.unlock();
    if (first)
        begun_.finish();
    for (const auto &[reader, wake] : wakes)
        wake();
}

std::shared_ptr<http::StreamedBody> StreamedAssetIdList::newReader()
{
    std::lock_guard lock(mutex_);
    if (failed_ || (hadReader_ && readers_ == 0))
        return nullptr;
    if (modeDecided_ && lone_)
        return nullptr;
    // Its snapshot may miss a record committed since the scan began.
    if (started_ && !database::StoreCommits::unchangedSince(snapshotStamp_))
        return nullptr;
    hadReader_ = true;
    ++readers_;
    auto reader = std::make_shared<Reader>(shared_from_this());
    readerList_.push_back(reader.get());
    return reader;
}

void StreamedAssetIdList::begin()
{
    std::lock_guard lock(mutex_);
    started_ = true;
    // Read before the snapshot is taken: a commit that lands in between
    // changes the count.
    snapshotStamp_ = database::StoreCommits::stamp();
}

http::StreamedBody::Next StreamedAssetIdList::next(Reader &reader, std::function<void()> wake)
{
    using Next = http::StreamedBody::Next;
    using Kind = Next::Kind;
    std::lock_guard lock(mutex_);
    if (failed_)
        return {Kind::Failed};
    if (!reader.inPaths) {
        if (idsSealed_ && reader.handedOut < ids_->sealed) {
            Next piece{Kind::Send};
            const auto held = std::find_if(ids_->held.begin(), ids_->held.end(), [&reader](const auto &buffer) {
                return buffer->offset <= reader.handedOut && reader.handedOut < buffer->end();
            });
            if (held != ids_->held.end()) {
                const std::shared_ptr<const Buffer> &buffer = *held;
                piece.bytes =
                    std::shared_ptr<const char>(buffer, buffer->bytes.get() + (reader.handedOut - buffer->offset));
                piece.size = buffer->end() - reader.handedOut;
            } else if (reader.handedOut >= ids_->fileStart && reader.handedOut < ids_->written) {
                // Behind what memory holds: its file has it.
                piece.fd = ids_->file.fd();
                piece.offset = reader.handedOut - ids_->fileStart;
                piece.size = ids_->written - reader.handedOut;
            }
            if (piece.size > 0) {
                reader.handedOut += piece.size;
                dropHeld();
                return piece;
            }
        }
        if (!complete_) {
            // One wake per reader: a newer one replaces the one it left.
            const auto left = std::find_if(wakes_.begin(), wakes_.end(),
                                           [&reader](const auto &waiting) { return waiting.first == &reader; });
            if (left != wakes_.end())
                left->second = std::move(wake);
            else
                wakes_.emplace_back(&reader, std::move(wake));
            return {Kind::Wait};
        }
        reader.inPaths = true;
        reader.handedOut = 0;
        dropHeld();
    }
    if (reader.handedOut < paths_->written) {
        const Next piece{Kind::Send, paths_->file.fd(), reader.handedOut, paths_->written - reader.handedOut};
        reader.handedOut = paths_->written;
        return piece;
    }
    return {Kind::End};
}

void StreamedAssetIdList::leave(Reader &reader)
{
    std::lock_guard lock(mutex_);
    if (std::exchange(reader.gone, true))
        return;
    std::erase_if(wakes_, [&reader](const auto &wake) { return wake.first == &reader; });
    std::erase(readerList_, &reader);
    dropHeld();
    // A list nobody reads any more is not worth the rest of the scan.
    if (--readers_ == 0)
        abandoned_ = true;
}

bool StreamedAssetIdList::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

} // namespace ombrix
