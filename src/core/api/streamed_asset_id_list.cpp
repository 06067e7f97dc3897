#include "core/api/streamed_asset_id_list.h"

#include "core/api/response_asset_id_list.h"
#include "core/http/json_text.h"
#include "core/platform/unnamed_file.h"

#include <QDir>

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix {

// One of the files, with the buffer its small writes gather in.
struct StreamedAssetIdList::Output {
    static constexpr qsizetype kBufferBytes = 1 << 20;

    explicit Output(const QString &folder)
        : file(folder)
    {
        buffer.reserve(kBufferBytes);
    }

    // Room for `bytes` more at the buffer's end, flushing first if need be.
    char *reserve(qsizetype bytes)
    {
        if (buffer.size() + bytes > kBufferBytes)
            flush();
        const size_t at = buffer.size();
        buffer.resize(at + size_t(bytes));
        return buffer.data() + at;
    }
    void append(QByteArrayView bytes) { std::copy(bytes.begin(), bytes.end(), reserve(bytes.size())); }
    void flush()
    {
        file.append(buffer.data(), buffer.size());
        buffer.clear();
    }
    // Flushed so far.
    qint64 size() const { return file.size(); }
    int fd() const { return file.fd(); }

    UnnamedFile file;
    std::vector<char> buffer;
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
    if (changed_)
        changed_();
}

void StreamedAssetIdList::open()
{
    if (!QDir().mkpath(folder_))
        throw std::runtime_error("cannot make the folder for answers " + folder_.toStdString());
    ids_ = std::make_unique<Output>(folder_);
    paths_ = std::make_unique<Output>(folder_);
    ids_->append(AssetIdListResponse::jsonHead(albumName_, std::nullopt, std::nullopt));
    ids_->append("[");
    paths_->append("[");
}

void StreamedAssetIdList::add(QByteArrayView assetId, QByteArrayView savedPath)
{
    // A list nobody reads any more is not worth the rest of the scan.
    if (abandoned_.load(std::memory_order_relaxed))
        throw std::runtime_error("every reader of the answer went away");
    if (!ids_)
        open();
    const bool first = listed_ == 0;
    for (auto [output, text] : {std::pair{ids_.get(), assetId}, std::pair{paths_.get(), savedPath}}) {
        const qsizetype size = http::jsonTextSize(text) + (first ? 0 : 1);
        if (size > Output::kBufferBytes) {
            output->flush();
            QByteArray large(size, Qt::Uninitialized);
            char *out = large.data();
            if (!first)
                *out++ = ',';
            http::writeJsonText(out, text);
            output->append(large);
            continue;
        }
        char *out = output->reserve(size);
        if (!first)
            *out++ = ',';
        http::writeJsonText(out, text);
    }
    ++listed_;
    fileBytes_.store(std::uint64_t(ids_->size() + paths_->size()), std::memory_order_relaxed);
    if (ids_->size() != idsPublished_) {
        idsPublished_ = ids_->size();
        std::unique_lock lock(mutex_);
        idsReady_ = std::uint64_t(idsPublished_);
        publish(lock);
    }
}

void StreamedAssetIdList::finish()
{
    if (!ids_)
        open();
    ids_->append("]");
    ids_->append(AssetIdListResponse::kJsonBetweenLists);
    paths_->append("]}");
    ids_->flush();
    paths_->flush();
    std::vector<char>().swap(ids_->buffer);
    std::vector<char>().swap(paths_->buffer);
    fileBytes_.store(std::uint64_t(ids_->size() + paths_->size()), std::memory_order_relaxed);
    if (ended_)
        ended_(std::nullopt);
    {
        std::unique_lock lock(mutex_);
        idsReady_ = std::uint64_t(ids_->size());
        pathsReady_ = std::uint64_t(paths_->size());
        complete_ = true;
        publish(lock);
    }
    if (changed_)
        changed_();
}

void StreamedAssetIdList::fail(const QString &reason)
{
    if (ended_)
        ended_(reason);
    {
        std::unique_lock lock(mutex_);
        failed_ = true;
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
        if (output && ::ftruncate(output->fd(), 0) != 0)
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
    const auto wakes = std::exchange(wakes_, {});
    lock.unlock();
    if (first)
        begun_.finish();
    for (const auto &[reader, wake] : wakes)
        wake();
}

// One reader's place in the list.
class StreamedAssetIdList::Reader : public http::StreamedBody {
public:
    explicit Reader(std::shared_ptr<StreamedAssetIdList> list)
        : list_(std::move(list))
    {
    }
    ~Reader() override { list_->leave(*this); }

    Next next(std::function<void()> wake) override { return list_->next(*this, std::move(wake)); }
    void abandon() override { list_->leave(*this); }

    // Under the list's mutex.
    bool inPaths = false;        // past the ids
    std::uint64_t handedOut = 0; // of the file it is in
    bool gone = false;

private:
    std::shared_ptr<StreamedAssetIdList> list_;
};

std::shared_ptr<http::StreamedBody> StreamedAssetIdList::newReader()
{
    std::lock_guard lock(mutex_);
    if (started_ || failed_ || (hadReader_ && readers_ == 0))
        return nullptr;
    hadReader_ = true;
    ++readers_;
    return std::make_shared<Reader>(shared_from_this());
}

void StreamedAssetIdList::begin()
{
    std::lock_guard lock(mutex_);
    started_ = true;
}

http::StreamedBody::Next StreamedAssetIdList::next(Reader &reader, std::function<void()> wake)
{
    using Next = http::StreamedBody::Next;
    using Kind = Next::Kind;
    std::lock_guard lock(mutex_);
    if (failed_)
        return {Kind::Failed};
    if (!reader.inPaths) {
        if (reader.handedOut < idsReady_) {
            const Next piece{Kind::Send, ids_->fd(), reader.handedOut, idsReady_ - reader.handedOut};
            reader.handedOut = idsReady_;
            return piece;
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
    }
    if (reader.handedOut < pathsReady_) {
        const Next piece{Kind::Send, paths_->fd(), reader.handedOut, pathsReady_ - reader.handedOut};
        reader.handedOut = pathsReady_;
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
