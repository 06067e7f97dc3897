#include "core/http/body_intake.h"

#include "core/http/body_gate.h"
#include "core/http/request_admission.h"
#include "core/http/router.h"
#include "core/log/xlog.h"

#include <algorithm>

namespace ombrix::http {

namespace {

// Body bytes reach the reader in pieces of this size, so an upload is written
// to disk in large pieces however small the network's are.
constexpr std::size_t kBodyChunkBytes = 256 * 1024;
// Where each piece crosses to a disk lane and back, larger pieces: each
// crossing wakes two threads.
constexpr std::size_t kDiskChunkBytes = 1024 * 1024;

} // namespace

BodyIntake::BodyIntake(const Route &route, const RequestHead &head)
    : route_(route)
    , contentType_(head.request.header("Content-Type"))
    , path_(head.request.path)
    , peer_(head.request.peer)
    , declaredLength_(head.chunked ? std::nullopt : std::optional(head.contentLength.value_or(0)))
    , hasBody_(head.hasBody())
    , remaining_(declaredLength_.value_or(0))
{
}

BodyIntake::~BodyIntake() = default;

std::optional<HttpResponse> BodyIntake::open()
{
    if (hasBody_ && route_.bodyGate) {
        BodyGate::Decision decision = route_.bodyGate->admitFrom(peer_, declaredLength_);
        if (decision.refusal)
            return std::move(decision.refusal);
        ticket_ = std::move(decision.ticket);
    }
    const QString admitted = ticket_ ? ticket_->fileFolder() : QString();
    reader_ = BodyReader::create(contentType_, !admitted.isEmpty() ? admitted
                                               : route_.fileFolder ? route_.fileFolder()
                                                                   : QString());
    cap_ = route_.body.capFor(bodyKindOf(contentType_));
    if (hasBody_ && route_.transferObserver) {
        progress_ = route_.transferObserver->bodyStarted(path_, declaredLength_);
        reader_->setFilePartListener(
            [progress = progress_.get()](const std::optional<QString> &fileName) { progress->fileNamed(fileName); });
    }
    return std::nullopt;
}

boost::asio::mutable_buffer BodyIntake::space()
{
    if (chunk_.empty())
        chunk_.resize(touchesDisk() ? kDiskChunkBytes : kBodyChunkBytes);
    std::size_t room = chunk_.size() - chunkFilled_;
    if (declaredLength_)
        room = std::size_t(std::min<std::uint64_t>(room, remaining_));
    return boost::asio::buffer(chunk_.data() + chunkFilled_, room);
}

bool BodyIntake::touchesDisk() const
{
    return route_.fileFolder || route_.bodyGate;
}

bool BodyIntake::filled(std::size_t size, bool last)
{
    chunkFilled_ += size;
    if (declaredLength_) {
        remaining_ -= size;
        last = remaining_ == 0;
    }
    lastSeen_ = last;
    // The reader gets full chunks and then the body's last bytes, never each network piece.
    return chunkFilled_ == chunk_.size() || (last && chunkFilled_ > 0);
}

std::optional<HttpResponse> BodyIntake::takeChunk()
{
    const std::size_t size = std::exchange(chunkFilled_, 0);
    return take(chunk_.data(), size);
}

std::optional<HttpResponse> BodyIntake::take(const char *data, std::size_t size)
{
    const std::uint64_t before = taken_;
    taken_ += size;
    // The body is put to the route's gate again as it grows, its length
    // declared or not: a declared length is only a claim, and room held for
    // bytes that trickle in slowly would keep every other body out.
    if (ticket_ && before / BodyGate::kRecheckBytes != taken_ / BodyGate::kRecheckBytes) {
        if (auto refusal = ticket_->grown(taken_)) {
            drop(TransferEnd::Failed);
            return refusal;
        }
    }
    if (taken_ > cap_ || reader_->consume(data, size) == BodyReader::Status::TooLarge) {
        drop(TransferEnd::Failed);
        return HttpResponse::withStatus(413);
    }
    if (ticket_)
        ticket_->taken(taken_);
    if (progress_)
        progress_->received(size);
    return std::nullopt;
}

BodyIntake::Finished BodyIntake::finish()
{
    chunk_ = {};
    Finished finished{reader_->finish(), {}, std::move(ticket_)};
    if (!finished.payload && !reader_->error().isEmpty()) {
        finished.error = reader_->error();
        XLog::d(QStringLiteral("request body of ") + XLog::outside(path_) + QStringLiteral(" not read: ") +
                    XLog::outside(finished.error),
                QStringLiteral("HttpServer"));
    }
    reader_.reset();
    if (auto progress = std::move(progress_))
        progress->ended(TransferEnd::Complete);
    return finished;
}

void BodyIntake::drop(TransferEnd end)
{
    // Whatever was written of the body goes with the reader.
    reader_.reset();
    ticket_.reset();
    chunk_ = {};
    if (auto progress = std::move(progress_))
        progress->ended(end);
}

} // namespace ombrix::http
