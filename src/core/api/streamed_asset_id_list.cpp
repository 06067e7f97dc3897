#include "core/api/streamed_asset_id_list.h"

#include "core/api/response_asset_id_list.h"
#include "core/http/json_text.h"
#include "core/platform/unnamed_file.h"

#include <QDir>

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

StreamedAssetIdList::~StreamedAssetIdList() = default;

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
        throw std::runtime_error("the answer's reader went away");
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
    if (ended_)
        ended_(std::nullopt);
    std::unique_lock lock(mutex_);
    idsReady_ = std::uint64_t(ids_->size());
    pathsReady_ = std::uint64_t(paths_->size());
    complete_ = true;
    publish(lock);
}

void StreamedAssetIdList::fail(const QString &reason)
{
    if (ended_)
        ended_(reason);
    std::unique_lock lock(mutex_);
    failed_ = true;
    publish(lock);
}

void StreamedAssetIdList::publish(std::unique_lock<std::mutex> &lock)
{
    const bool first = !begunReported_;
    begunReported_ = true;
    const std::function<void()> wake = std::exchange(wake_, nullptr);
    lock.unlock();
    if (first)
        begun_.finish();
    if (wake)
        wake();
}

http::StreamedBody::Next StreamedAssetIdList::next(std::function<void()> wake)
{
    using Kind = Next::Kind;
    std::lock_guard lock(mutex_);
    if (failed_)
        return {Kind::Failed};
    if (!inPaths_) {
        if (handedOut_ < idsReady_) {
            const Next piece{Kind::Send, ids_->fd(), handedOut_, idsReady_ - handedOut_};
            handedOut_ = idsReady_;
            return piece;
        }
        if (!complete_) {
            wake_ = std::move(wake);
            return {Kind::Wait};
        }
        inPaths_ = true;
        handedOut_ = 0;
    }
    if (handedOut_ < pathsReady_) {
        const Next piece{Kind::Send, paths_->fd(), handedOut_, pathsReady_ - handedOut_};
        handedOut_ = pathsReady_;
        return piece;
    }
    return {Kind::End};
}

void StreamedAssetIdList::abandon()
{
    abandoned_ = true;
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

bool StreamedAssetIdList::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

} // namespace ombrix
