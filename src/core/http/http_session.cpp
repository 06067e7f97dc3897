#include "core/http/http_session.h"

#include "core/http/answer_head.h"
#include "core/http/media_types.h"
#include "core/http/route_handler.h"
#include "core/http/router.h"
#include "core/log/xlog.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <QMetaObject>

#include <array>
#include <limits>
#include <utility>

namespace ombrix::http {

namespace bhttp = beast::http;

namespace {

const QString kTag = QStringLiteral("HttpServer");

// Socket reads land in a buffer of at least this size; a smaller one keeps
// reads at 512 bytes.
constexpr std::size_t kReadBufferBytes = 64 * 1024;
// Answers held in memory are written in slices, each with its own stall time-out.
constexpr std::size_t kWriteSliceBytes = 1024 * 1024;

// The peer went away or stayed silent: nothing to answer, the connection just ends.
bool isConnectionEnd(const beast::error_code &ec)
{
    return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || ec == net::error::eof ||
           ec == beast::error::timeout || ec == net::error::connection_reset || ec == net::error::operation_aborted;
}

QCoro::Task<> runHandler(RouteHandler *handler, HttpRequest request, std::weak_ptr<HttpSession> session)
{
    HttpResponse response;
    // Handlers turn their own failures into answers; this is the last guard,
    // so one bad request never ends the program.
    QString failure;
    try {
        response = co_await handler->build(std::move(request));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) {
        XLog::d(QStringLiteral("handler failed: ") + XLog::outside(failure), kTag);
        response = HttpResponse::withStatus(500);
    }
    HttpSession::deliver(session, std::move(response));
}

} // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, QHostAddress peer, std::unique_ptr<ConnectionLimiter::Slot> slot,
                         TransportShared &shared)
    : stream_(std::move(socket))
    , shared_(shared)
    , slot_(std::move(slot))
    , peer_(std::move(peer))
    , handlerWait_(stream_.get_executor())
    , fileSender_(stream_, *shared.disk, shared.limits.stallTimeout)
{
    buffer_.reserve(kReadBufferBytes);
}

HttpSession::~HttpSession()
{
    // Ended before its handler answered (the transport stopping).
    clientGone();
    // Gone mid-body (the transport stopping): what was written goes too.
    dropIntake(TransferEnd::Dropped);
    if (streamWriter_)
        streamWriter_->abandon();
}

template <typename Work, typename Result>
void HttpSession::atDisk(bool onLane, Work work, void (HttpSession::*then)(Result))
{
    if (!onLane)
        return ((*this).*then)(work());
    // Nothing else happens on the connection meanwhile. No deadline runs, and
    // a body's pace does not count the time: a slow disk is not a slow client.
    stream_.expires_never();
    shared_.disk->run([self = shared_from_this(), work = std::move(work), then, executor = stream_.get_executor(),
                       started = BodyPace::Clock::now()]() mutable {
        Result result = work();
        net::post(executor, [self = std::move(self), result = std::move(result), then, started]() mutable {
            if (self->pace_)
                self->pace_->pause(BodyPace::Clock::now() - started);
            ((*self).*then)(std::move(result));
        });
    });
}

bool HttpSession::isTrusted() const
{
    return !shared_.access || shared_.access->isTrusted(peer_);
}

void HttpSession::start()
{
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

void HttpSession::evict()
{
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        self->handlerWait_.cancel(); // a handler may hold the session
        self->close();
    });
}

void HttpSession::readHeader()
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
    slot_->waitingForRequest();
    // Waiting for a request: a stranger's connection is let go soon, a paired
    // phone's is kept for its next heartbeat.
    stream_.expires_after(isTrusted() ? shared_.limits.trustedIdleTimeout : shared_.limits.untrustedIdleTimeout);
    stream_.async_read_some(buffer_.prepare(kReadBufferBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t received) {
                                if (ec)
                                    return self->close();
                                self->buffer_.commit(received);
                                self->readHeaderBytes();
                            });
}

void HttpSession::readHeaderBytes()
{
    // One deadline for the whole header from its first byte: the stream's
    // expiry is absolute, so a peer sending a byte now and then gains nothing.
    stream_.expires_after(shared_.limits.headerTimeout);
    bhttp::async_read_header(stream_, buffer_, *headerParser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

void HttpSession::onHeader(beast::error_code ec)
{
    if (ec == bhttp::error::header_limit)
        return answer(HttpResponse::withStatus(431));
    if (isConnectionEnd(ec))
        return close();
    if (ec)
        return answer(HttpResponse::withStatus(400));
    // A flooding stranger gets no answer at all.
    const ConnectionLimiter::RequestTurn turn = slot_->requestBegins(isTrusted());
    if (turn.kind == ConnectionLimiter::RequestTurn::Closed)
        return close();

    const auto length = headerParser_->content_length();
    head_ = readRequestHead(headerParser_->get(), length ? std::optional(*length) : std::nullopt, peer_);
    if (turn.kind == ConnectionLimiter::RequestTurn::TooMany)
        return answerTooMany(turn.retryAfterSeconds);
    const Admission admission = admitRequest(head_, shared_.router, shared_.access);
    if (admission.refusal) {
        // Without a body, and with framing read one way only, the next
        // request follows; an unread body would be taken for it.
        requestEnded_ = head_.framingPlain && !head_.hasBody();
        return answer(HttpResponse::withStatus(admission.refusal));
    }
    route_ = admission.route;
    intake_ = std::make_shared<BodyIntake>(*route_, head_);
    atDisk(
        intake_->touchesDisk(), [intake = intake_] { return intake->open(); }, &HttpSession::onOpened);
}

void HttpSession::answerTooMany(int retryAfterSeconds)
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
    answer(std::move(response));
}

void HttpSession::onOpened(std::optional<HttpResponse> refusal)
{
    if (refusal) {
        intake_.reset();
        return answer(std::move(*refusal));
    }
    if (!head_.hasBody())
        return completeRequest();

    const auto expect = head_.request.header("Expect");
    if (expect && expect->compare("100-continue", Qt::CaseInsensitive) == 0) {
        // Clients that ask wait for this before they send a large body.
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        return writeThen(net::buffer(kContinue), &HttpSession::startBody);
    }
    startBody();
}

void HttpSession::startBody()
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

void HttpSession::readBody()
{
    stream_.expires_at(pace_->deadline());
    stream_.async_read_some(intake_->space(), [self = shared_from_this()](beast::error_code ec, std::size_t received) {
        self->onBody(ec, received);
    });
}

void HttpSession::onBody(beast::error_code ec, std::size_t received)
{
    if (!ec && !keepsPace(received))
        ec = beast::error::timeout;
    if (ec)
        return failBody(ec);
    if (intake_->filled(received))
        return takeChunk();
    nextBodyStep();
}

void HttpSession::readChunkedBody()
{
    const net::mutable_buffer room = intake_->space();
    auto &body = bodyParser_->get().body();
    body.data = room.data();
    body.size = room.size();
    stream_.expires_at(pace_->deadline());
    bhttp::async_read_some(
        stream_, buffer_, *bodyParser_,
        [self = shared_from_this(), offered = room.size()](beast::error_code ec, std::size_t received) {
            self->onChunkedBody(ec, offered, received);
        });
}

void HttpSession::onChunkedBody(beast::error_code ec, std::size_t offered, std::size_t received)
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

bool HttpSession::keepsPace(std::size_t received)
{
    if (pace_->received(received, BodyPace::Clock::now()))
        return true;
    XLog::d(QStringLiteral("body from ") + peer_.toString() + QStringLiteral(" too slow; connection closed"), kTag);
    return false;
}

void HttpSession::takeChunk()
{
    atDisk(
        intake_->touchesDisk(), [intake = intake_] { return intake->takeChunk(); }, &HttpSession::onChunkTaken);
}

void HttpSession::onChunkTaken(std::optional<HttpResponse> refusal)
{
    if (refusal) {
        intake_.reset(); // it has dropped what it had
        return answer(std::move(*refusal));
    }
    nextBodyStep();
}

void HttpSession::nextBodyStep()
{
    if (intake_->ended())
        return completeRequest();
    if (head_.chunked)
        return readChunkedBody();
    readBody();
}

void HttpSession::failBody(beast::error_code ec)
{
    // The client went away or broke the framing mid-body: whatever was
    // written for this request goes with the intake.
    const bool dropped = isConnectionEnd(ec);
    dropIntake(dropped ? TransferEnd::Dropped : TransferEnd::Failed);
    if (dropped)
        return close();
    answer(HttpResponse::withStatus(400));
}

void HttpSession::dropIntake(TransferEnd end)
{
    const std::shared_ptr<BodyIntake> intake = std::exchange(intake_, nullptr);
    if (!intake)
        return;
    if (!intake->touchesDisk())
        return intake->drop(end);
    // Removing what was written may wait on the disk; nothing waits for it.
    shared_.disk->run([intake, end] { intake->drop(end); });
}

void HttpSession::completeRequest()
{
    bodyParser_.reset();
    headerParser_.reset();
    pace_.reset();
    atDisk(
        intake_->touchesDisk(), [intake = intake_] { return intake->finish(); }, &HttpSession::onFinished);
}

void HttpSession::onFinished(BodyIntake::Finished finished)
{
    intake_.reset();
    head_.request.payload = std::move(finished.payload);
    head_.request.payloadError = std::move(finished.error);
    head_.request.bodyTicket = std::move(finished.ticket);
    requestEnded_ = true;
    dispatch();
}

void HttpSession::dispatch()
{
    // While the handler works (a pairing dialog may wait for the user), the
    // connection has no deadline; the pending wait keeps the session owned by
    // the I/O context, which ends it cleanly if the transport stops first.
    stream_.expires_never();
    handlerWait_.expires_at(net::steady_timer::time_point::max());
    handlerWait_.async_wait([self = shared_from_this()](beast::error_code) {});

    if (route_->watchesClient) {
        // Made here, handed to the handlers' thread, and deleted there.
        clientWatch_ = std::shared_ptr<ClientWatch>(new ClientWatch, [](ClientWatch *watch) { watch->deleteLater(); });
        clientWatch_->moveToThread(shared_.dispatcher->thread());
        head_.request.client = clientWatch_;
        watchClient();
    }

    QMetaObject::invokeMethod(
        shared_.dispatcher,
        [handler = route_->handler, request = std::move(head_.request), session = weak_from_this()]() mutable {
            runHandler(handler, std::move(request), std::move(session));
        },
        Qt::QueuedConnection);
}

void HttpSession::deliver(const std::weak_ptr<HttpSession> &session, HttpResponse response)
{
    auto self = session.lock();
    if (!self)
        return;
    auto executor = self->stream_.get_executor();
    // The handlers' thread keeps no reference: the last one always drops on the I/O thread.
    net::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
        self->handlerWait_.cancel();
        if (std::exchange(self->clientWatch_, nullptr)) {
            beast::error_code ignored;
            self->stream_.socket().cancel(ignored); // the watch's wait
        }
        self->answer(std::move(response));
    });
}

void HttpSession::watchClient()
{
    // Bytes past the request were read already (a pipelined one): the
    // client is still there, and what it sends next is not read until the
    // answer is out.
    if (buffer_.size() > 0)
        return;
    stream_.socket().async_wait(net::socket_base::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (ec == net::error::operation_aborted || !self->clientWatch_)
            return; // answered meanwhile
        // Readable with nothing to read: the client closed or reset the
        // connection. A client that only closed its sending side cannot be
        // told from one that left; none of the phones' stacks does that.
        const std::size_t waiting = ec ? 0 : self->stream_.socket().available(ec);
        if (ec || waiting == 0)
            return self->clientGone();
        // It sent more (the next request): it is still there.
    });
}

void HttpSession::clientGone()
{
    const auto watch = std::exchange(clientWatch_, nullptr);
    if (!watch)
        return;
    QMetaObject::invokeMethod(
        watch.get(), [watch] { watch->markGone(); }, Qt::QueuedConnection);
}

void HttpSession::answer(HttpResponse response)
{
    if (response.body != HttpResponse::Body::File)
        return respond(std::move(response));
    atDisk(
        true,
        [response = std::move(response)]() mutable {
            auto file = OpenFile::open(response.filePath);
            return OpenedAnswer{std::move(response), std::move(file)};
        },
        &HttpSession::onFileOpened);
}

void HttpSession::onFileOpened(OpenedAnswer opened)
{
    file_ = std::move(opened.file);
    if (!file_)
        return respond(HttpResponse::withStatus(404));
    if (const auto type = mediaTypeForPath(opened.response.filePath))
        opened.response.setHeader("Content-Type", *type);
    respond(std::move(opened.response));
}

void HttpSession::respond(HttpResponse response)
{
    // Every body but a streamed one has its length. (Not an optional: GCC 12
    // takes the value of one changed on several paths for uninitialized.)
    std::uint64_t length = 0;
    bool lengthKnown = true;
    if (response.body == HttpResponse::Body::File)
        length = file_->size;
    if (response.body == HttpResponse::Body::Bytes) {
        bytes_ = std::move(response.bytes);
        length = std::uint64_t(bytes_.size());
    }
    // A client of HTTP/1.0 knows no chunks: its streamed answer ends with the connection.
    const bool chunked = head_.version >= 11;
    if (response.body == HttpResponse::Body::Stream) {
        // A HEAD request gets the header alone: the writer may stop.
        if (response.stream && head_.headOnly)
            std::exchange(response.stream, nullptr)->abandon();
        if (response.stream) {
            streamWriter_ = std::make_shared<ChunkedStreamWriter>(std::move(response.stream), chunked, stream_,
                                                                  fileSender_, shared_.limits.stallTimeout);
            lengthKnown = false;
        } else {
            response.body = HttpResponse::Body::Empty;
        }
    }

    // The one place that decides whether the connection carries another
    // request: only when the client asked for it, this request was read
    // exactly to its end (an unread or half-read body would be taken for the
    // next request), and the answer's own end can be told without closing.
    keepAlive_ = head_.keepAlive && requestEnded_ && (lengthKnown || chunked);
    answerHead_ = answerHeadText(response, lengthKnown ? std::optional(length) : std::nullopt, chunked, keepAlive_);

    if (head_.headOnly || response.body == HttpResponse::Body::Empty) {
        bytes_.clear();
        file_.reset();
        return writeBytes(0);
    }
    // The header goes out alone; a file or a streamed body follows from disk.
    if (response.body == HttpResponse::Body::File)
        return writeThen(net::buffer(answerHead_), &HttpSession::sendFile);
    if (response.body == HttpResponse::Body::Stream)
        return writeThen(net::buffer(answerHead_), &HttpSession::sendStream);
    writeBytes(0);
}

void HttpSession::writeThen(net::const_buffer buffer, void (HttpSession::*next)())
{
    stream_.expires_after(shared_.limits.stallTimeout);
    net::async_write(stream_, buffer, [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
        if (ec)
            return self->close();
        ((*self).*next)();
    });
}

void HttpSession::writeBytes(std::size_t offset)
{
    const std::size_t slice = std::min<std::size_t>(kWriteSliceBytes, std::size_t(bytes_.size()) - offset);
    std::array<net::const_buffer, 2> buffers{net::buffer(answerHead_), net::buffer(bytes_.constData() + offset, slice)};
    stream_.expires_after(shared_.limits.stallTimeout);
    net::async_write(stream_, buffers,
                     [self = shared_from_this(), next = offset + slice](beast::error_code ec, std::size_t) {
                         if (ec)
                             return self->close();
                         self->answerHead_.clear();
                         if (next < std::size_t(self->bytes_.size()))
                             return self->writeBytes(next);
                         self->onAnswerWritten();
                     });
}

void HttpSession::sendFile()
{
    fileSender_.send(file_->fd, 0, file_->size, [self = shared_from_this()](bool sent) {
        self->file_.reset();
        if (!sent)
            return self->close();
        self->onAnswerWritten();
    });
}

void HttpSession::sendStream()
{
    streamWriter_->run([self = shared_from_this()](bool sent) {
        if (sent)
            return self->onAnswerWritten();
        if (self->streamWriter_->writerFailed())
            XLog::d(QStringLiteral("streamed answer to ") + self->peer_.toString() +
                        QStringLiteral(" failed; connection closed"),
                    kTag);
        self->close();
    });
}

void HttpSession::onAnswerWritten()
{
    bytes_.clear();
    answerHead_.clear();
    streamWriter_.reset();
    if (keepAlive_)
        return readHeader();
    if (!requestEnded_)
        return linger();
    close();
}

void HttpSession::linger()
{
    // The answer went out before the request's body was read. The sending
    // side closes, so the client sees the answer end; what it still sends is
    // read and dropped until it closes its own side, within limits, since a
    // close with unread bytes would reset the connection under the answer.
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    lingerLeft_ = shared_.limits.lingerBytes;
    stream_.expires_after(shared_.limits.lingerTimeout);
    drain();
}

void HttpSession::drain()
{
    stream_.async_read_some(buffer_.prepare(kReadBufferBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t received) {
                                if (ec || received >= self->lingerLeft_)
                                    return self->close();
                                self->lingerLeft_ -= received;
                                self->drain();
                            });
}

void HttpSession::close()
{
    clientGone(); // a handler still working answers nobody now
    beast::error_code ignored;
    file_.reset();
    if (streamWriter_)
        streamWriter_->abandon();
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
}

} // namespace ombrix::http
