#include "core/http/request_reader.h"

#include "core/http/access_policy.h"
#include "core/http/router.h"
#include "core/log/xlog.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <limits>
#include <string>
#include <utility>

namespace ombrix::http {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;

namespace {

const QString kTag = QStringLiteral("HttpServer");

// The peer went away or stayed silent: nothing to answer, the connection just ends.
bool isConnectionEnd(const beast::error_code &ec)
{
    return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || ec == net::error::eof ||
           ec == beast::error::timeout || ec == net::error::connection_reset || ec == net::error::operation_aborted;
}

} // namespace

RequestReader::RequestReader(beast::tcp_stream &stream, beast::flat_buffer &buffer, TransportShared &shared,
                             ConnectionLimiter::Slot &slot, const QHostAddress &peer, SessionLink &session)
    : stream_(stream)
    , buffer_(buffer)
    , shared_(shared)
    , slot_(slot)
    , peer_(peer)
    , session_(session)
{
}

bool RequestReader::isTrusted() const
{
    return !shared_.access || shared_.access->isTrusted(peer_);
}

void RequestReader::readHeader()
{
    head_ = RequestHead{};
    route_ = nullptr;
    requestEnded_ = false;
    headerParser_.emplace();
    headerParser_->header_limit(std::uint32_t(shared_.limits.maxHeaderBytes));
    // The parser checks a declared Content-Length against this as soon as it
    // has the header, so the real per-kind limits are applied afterwards.
    headerParser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (buffer_.size() > 0)
        return readHeaderBytes(); // a pipelined request has begun already
    slot_.waitingForRequest();
    // Waiting for a request: a stranger's connection is let go soon, a paired
    // phone's is kept for its next heartbeat.
    stream_.expires_after(isTrusted() ? shared_.limits.trustedIdleTimeout : shared_.limits.untrustedIdleTimeout);
    stream_.async_read_some(buffer_.prepare(kReadBufferBytes),
                            [this, hold = session_.hold()](beast::error_code ec, std::size_t received) {
                                if (ec)
                                    return session_.close();
                                buffer_.commit(received);
                                readHeaderBytes();
                            });
}

void RequestReader::readHeaderBytes()
{
    // One deadline for the whole header from its first byte: the stream's
    // expiry is absolute, so a peer sending a byte now and then gains nothing.
    stream_.expires_after(shared_.limits.headerTimeout);
    bhttp::async_read_header(stream_, buffer_, *headerParser_,
                             [this, hold = session_.hold()](beast::error_code ec, std::size_t) { onHeader(ec); });
}

void RequestReader::onHeader(beast::error_code ec)
{
    if (ec == bhttp::error::header_limit)
        return session_.answer(HttpResponse::withStatus(431));
    if (isConnectionEnd(ec))
        return session_.close();
    if (ec)
        return session_.answer(HttpResponse::withStatus(400));
    // A flooding stranger gets no answer at all.
    const ConnectionLimiter::RequestTurn turn = slot_.requestBegins(isTrusted());
    if (turn.kind == ConnectionLimiter::RequestTurn::Closed)
        return session_.close();

    const auto length = headerParser_->content_length();
    head_ = readRequestHead(headerParser_->get(), length ? std::optional(*length) : std::nullopt, peer_);
    if (turn.kind == ConnectionLimiter::RequestTurn::TooMany)
        return answerTooMany(turn.retryAfterSeconds);
    const Admission admission = admitRequest(head_, shared_.router, shared_.access);
    if (admission.refusal) {
        // Without a body, and with framing read one way only, the next
        // request follows; an unread body would be taken for it.
        requestEnded_ = head_.framingPlain && !head_.hasBody();
        return session_.answer(HttpResponse::withStatus(admission.refusal));
    }
    route_ = admission.route;
    intake_ = std::make_shared<BodyIntake>(*route_, head_);
    atDisk(
        session_, stream_, *shared_.disk, intake_->touchesDisk(), [intake = intake_] { return intake->open(); },
        [this](std::optional<HttpResponse> refusal) { onOpened(std::move(refusal)); }, &pace_);
}

void RequestReader::answerTooMany(int retryAfterSeconds)
{
    // A small body that came whole with the header is passed over, so the
    // connection carries the client's next request, as it would have after
    // an answer; any other body is not read, and the connection closes.
    requestEnded_ = head_.framingPlain && !head_.hasBody();
    if (head_.framingPlain && !head_.chunked && head_.contentLength &&
        *head_.contentLength <= std::uint64_t(buffer_.size())) {
        buffer_.consume(std::size_t(*head_.contentLength));
        requestEnded_ = true;
    }
    HttpResponse response = HttpResponse::withStatus(429);
    response.setHeader("Retry-After", QByteArray::number(retryAfterSeconds));
    session_.answer(std::move(response));
}

void RequestReader::onOpened(std::optional<HttpResponse> refusal)
{
    if (refusal) {
        intake_.reset();
        return session_.answer(std::move(*refusal));
    }
    if (!head_.hasBody())
        return completeRequest();

    const auto expect = head_.request.header("Expect");
    if (expect && expect->compare("100-continue", Qt::CaseInsensitive) == 0) {
        // Clients that ask wait for this before they send a large body.
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream_.expires_after(shared_.limits.stallTimeout);
        net::async_write(stream_, net::buffer(kContinue),
                         [this, hold = session_.hold()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return session_.close();
                             startBody();
                         });
        return;
    }
    startBody();
}

void RequestReader::startBody()
{
    pace_.emplace(shared_.limits.minBodyBytesPerWindow, shared_.limits.bodyRateWindow, BodyPace::Clock::now());
    if (!head_.chunked) {
        // A body of declared length is plain bytes up to that length: it is
        // read from the socket straight into the intake's chunk, without
        // passing through the parser, which would copy it once more and in
        // 64 KiB reads only. Bytes read together with the header begin it.
        const std::size_t early = net::buffer_copy(intake_->space(), buffer_.data());
        buffer_.consume(early);
        return onBody({}, early);
    }
    bodyParser_.emplace(std::move(*headerParser_));
    headerParser_.reset();
    bodyParser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    readChunkedBody();
}

void RequestReader::readBody()
{
    stream_.expires_at(pace_->deadline());
    stream_.async_read_some(
        intake_->space(),
        [this, hold = session_.hold()](beast::error_code ec, std::size_t received) { onBody(ec, received); });
}

void RequestReader::onBody(beast::error_code ec, std::size_t received)
{
    if (!ec && !keepsPace(received))
        ec = beast::error::timeout;
    if (ec)
        return failBody(ec);
    if (intake_->filled(received))
        return takeChunk();
    nextBodyStep();
}

void RequestReader::readChunkedBody()
{
    const net::mutable_buffer room = intake_->space();
    auto &body = bodyParser_->get().body();
    body.data = room.data();
    body.size = room.size();
    stream_.expires_at(pace_->deadline());
    bhttp::async_read_some(stream_, buffer_, *bodyParser_,
                           [this, hold = session_.hold(), offered = room.size()](
                               beast::error_code ec, std::size_t received) { onChunkedBody(ec, offered, received); });
}

void RequestReader::onChunkedBody(beast::error_code ec, std::size_t offered, std::size_t received)
{
    if (ec == bhttp::error::need_buffer)
        ec = {};
    if (!ec && !keepsPace(received))
        ec = beast::error::timeout;
    if (ec)
        return failBody(ec);
    if (intake_->filled(offered - bodyParser_->get().body().size, bodyParser_->is_done()))
        return takeChunk();
    nextBodyStep();
}

bool RequestReader::keepsPace(std::size_t received)
{
    if (pace_->received(received, BodyPace::Clock::now()))
        return true;
    XLog::d(QStringLiteral("body from ") + peer_.toString() + QStringLiteral(" too slow; connection closed"), kTag);
    return false;
}

void RequestReader::takeChunk()
{
    atDisk(
        session_, stream_, *shared_.disk, intake_->touchesDisk(), [intake = intake_] { return intake->takeChunk(); },
        [this](std::optional<HttpResponse> refusal) { onChunkTaken(std::move(refusal)); }, &pace_);
}

void RequestReader::onChunkTaken(std::optional<HttpResponse> refusal)
{
    if (refusal) {
        intake_.reset(); // it has dropped what it had
        return session_.answer(std::move(*refusal));
    }
    nextBodyStep();
}

void RequestReader::nextBodyStep()
{
    if (intake_->ended())
        return completeRequest();
    if (head_.chunked)
        return readChunkedBody();
    readBody();
}

void RequestReader::failBody(beast::error_code ec)
{
    // The client went away or broke the framing mid-body: whatever was
    // written for this request goes with the intake.
    const bool dropped = isConnectionEnd(ec);
    dropIntake(dropped ? TransferEnd::Dropped : TransferEnd::Failed);
    if (dropped)
        return session_.close();
    session_.answer(HttpResponse::withStatus(400));
}

void RequestReader::dropIntake(TransferEnd end)
{
    const std::shared_ptr<BodyIntake> intake = std::exchange(intake_, nullptr);
    if (!intake)
        return;
    if (!intake->touchesDisk())
        return intake->drop(end);
    // Removing what was written may wait on the disk; nothing waits for it.
    shared_.disk->run([intake, end] { intake->drop(end); });
}

void RequestReader::completeRequest()
{
    bodyParser_.reset();
    headerParser_.reset();
    pace_.reset();
    atDisk(
        session_, stream_, *shared_.disk, intake_->touchesDisk(), [intake = intake_] { return intake->finish(); },
        [this](BodyIntake::Finished finished) { onFinished(std::move(finished)); }, &pace_);
}

void RequestReader::onFinished(BodyIntake::Finished finished)
{
    intake_.reset();
    head_.request.payload = std::move(finished.payload);
    head_.request.payloadError = std::move(finished.error);
    head_.request.bodyTicket = std::move(finished.ticket);
    requestEnded_ = true;
    session_.requestRead();
}

} // namespace ombrix::http
