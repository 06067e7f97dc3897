#include "core/http/http_session.h"

#include "core/http/body_gate.h"
#include "core/http/form_codec.h"
#include "core/http/request_screen.h"
#include "core/http/media_types.h"
#include "core/http/route_handler.h"
#include "core/log/xlog.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>
#include <utility>

#ifdef __linux__
#include <cerrno>
#include <sys/sendfile.h>
#endif
#include <unistd.h>

namespace ombrix::http {

namespace bhttp = beast::http;

namespace {

const QString kTag = QStringLiteral("HttpServer");

// Body bytes reach the reader in pieces of this size, so an upload is written
// to disk in large pieces however small the network's are.
constexpr std::size_t kBodyChunkBytes = 256 * 1024;
// Socket reads land in a buffer of at least this size; a smaller one keeps
// reads at 512 bytes.
constexpr std::size_t kReadBufferBytes = 64 * 1024;
// Answers held in memory are written in slices, each with its own stall time-out.
constexpr std::size_t kWriteSliceBytes = 1024 * 1024;

QByteArray toQByteArray(beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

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
    , timer_(stream_.get_executor())
    , peer_(std::move(peer))
{
    buffer_.reserve(kReadBufferBytes);
}

HttpSession::~HttpSession()
{
    if (streamed_)
        streamed_->abandon();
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
        self->timer_.cancel(); // a handler or a streamed answer may hold the session
        self->close();
    });
}

void HttpSession::readHeader()
{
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
        return refuse(431);
    if (isConnectionEnd(ec))
        return close();
    if (ec)
        return refuse(400);
    // A stranger past its share of requests gets no answer at all.
    if (!slot_->requestBegins(isTrusted()))
        return close();

    const auto &message = headerParser_->get();
    const beast::string_view target = message.target();
    const std::size_t question = target.find('?');
    request_ = HttpRequest{};
    request_.peer = peer_;
    request_.method = toQByteArray(message.method_string());
    request_.path = QString::fromUtf8(toQByteArray(target.substr(0, question)));
    if (question != beast::string_view::npos)
        request_.query = parseQueryString(toQByteArray(target.substr(question + 1)));
    for (const auto &field : message)
        request_.headers.emplace_back(toQByteArray(field.name_string()), toQByteArray(field.value()));
    keepAlive_ = message.keep_alive();
    version_ = message.version();
    headOnly_ = message.method() == bhttp::verb::head;

    const bool hasBody = message.chunked() || headerParser_->content_length().value_or(0) > 0;
    route_ = shared_.router.match(request_.method, request_.path);
    if (const int status = refusalBeforeBody(hasBody)) {
        // An unread body would be taken for the next request.
        if (hasBody || status == 400)
            keepAlive_ = false;
        return answer(HttpResponse::withStatus(status));
    }

    if (hasBody && route_->bodyGate) {
        if (auto refusal = route_->bodyGate->refusal(headerParser_->content_length().value_or(0))) {
            keepAlive_ = false;
            return answer(std::move(*refusal));
        }
    }

    reader_ =
        BodyReader::create(request_.header("Content-Type"), route_->fileFolder ? route_->fileFolder() : QString());
    bodyCap_ = route_->body.capFor(bodyKindOf(request_.header("Content-Type")));
    bodyRead_ = 0;
    if (!hasBody)
        return completeRequest();
    if (route_->transferObserver) {
        const auto length = headerParser_->content_length();
        progress_ =
            route_->transferObserver->bodyStarted(request_.path, length ? std::optional(*length) : std::nullopt);
        reader_->setFilePartListener(
            [progress = progress_.get()](const std::optional<QString> &fileName) { progress->fileNamed(fileName); });
    }

    const auto expect = request_.header("Expect");
    if (expect && expect->compare("100-continue", Qt::CaseInsensitive) == 0) {
        // Clients that ask wait for this before they send a large body.
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        return writeThen(net::buffer(kContinue), &HttpSession::continueOrReadBody);
    }
    continueOrReadBody();
}

int HttpSession::refusalBeforeBody(bool hasBody)
{
    const auto &message = headerParser_->get();
    // Framing that another reader of the same bytes could take otherwise
    // (a request smuggled in as a body, or a body as the next request).
    if (!framingIsPlain(message))
        return 400;
    // A page in the phone's browser that reached us under a name of its own
    // (DNS rebinding) must not read the library; the phone itself asks by address.
    if (!hostIsAddressOrLocal(message))
        return 403;
    if (!route_)
        return 404;
    if (route_->pairedOnly && shared_.access && !shared_.access->admits(peer_, request_.path))
        return 403;
    if (!hasBody)
        return 0;
    const BodyKind kind = bodyKindOf(request_.header("Content-Type"));
    if (!route_->body.accepts(kind))
        return 415;
    if (headerParser_->content_length().value_or(0) > route_->body.capFor(kind))
        return 413;
    return 0;
}

bool HttpSession::keepsPace(std::size_t received)
{
    if (pace_->received(received, BodyPace::Clock::now()))
        return true;
    XLog::d(QStringLiteral("body from ") + peer_.toString() + QStringLiteral(" too slow; connection closed"), kTag);
    return false;
}

void HttpSession::continueOrReadBody()
{
    pace_.emplace(shared_.limits.minBodyBytesPerWindow, shared_.limits.bodyRateWindow, BodyPace::Clock::now());
    chunk_.resize(kBodyChunkBytes);
    if (const auto length = headerParser_->content_length()) {
        // A body of declared length is plain bytes up to that length: it is
        // read from the socket straight into the chunk, without passing through
        // the parser, which would copy it once more and in 64 KiB reads only.
        // Bytes read together with the header begin it.
        bodyRemaining_ = *length;
        const net::const_buffer early = buffer_.data();
        const std::size_t head = std::size_t(std::min<std::uint64_t>(early.size(), bodyRemaining_));
        if (head > 0 && !feedReader(static_cast<const char *>(early.data()), head))
            return;
        pace_->received(head, BodyPace::Clock::now());
        buffer_.consume(head);
        bodyRemaining_ -= head;
        chunkFilled_ = 0;
        return readBodyBytes();
    }
    bodyParser_.emplace(std::move(*headerParser_));
    headerParser_.reset();
    bodyParser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    auto &body = bodyParser_->get().body();
    body.data = chunk_.data();
    body.size = chunk_.size();
    readChunkedBody();
}

void HttpSession::readBodyBytes()
{
    // The reader gets full chunks and then the body's last bytes, never each network piece.
    if (chunkFilled_ == chunk_.size() || (bodyRemaining_ == 0 && chunkFilled_ > 0)) {
        if (!feedReader(chunk_.data(), chunkFilled_))
            return;
        chunkFilled_ = 0;
    }
    if (bodyRemaining_ == 0)
        return completeRequest();
    const std::size_t room = std::size_t(std::min<std::uint64_t>(chunk_.size() - chunkFilled_, bodyRemaining_));
    stream_.expires_at(pace_->deadline());
    stream_.async_read_some(net::buffer(chunk_.data() + chunkFilled_, room),
                            [self = shared_from_this()](beast::error_code ec, std::size_t received) {
                                if (!ec && !self->keepsPace(received))
                                    ec = beast::error::timeout;
                                if (ec)
                                    return self->failBody(ec);
                                self->chunkFilled_ += received;
                                self->bodyRemaining_ -= received;
                                self->readBodyBytes();
                            });
}

void HttpSession::readChunkedBody()
{
    stream_.expires_at(pace_->deadline());
    bhttp::async_read_some(stream_, buffer_, *bodyParser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t received) {
                               if (!ec && !self->keepsPace(received))
                                   ec = beast::error::timeout;
                               self->onChunkedBody(ec);
                           });
}

void HttpSession::onChunkedBody(beast::error_code ec)
{
    if (ec == bhttp::error::need_buffer)
        ec = {};
    if (ec)
        return failBody(ec);
    auto &body = bodyParser_->get().body();
    const bool done = bodyParser_->is_done();
    if (done || body.size == 0) {
        if (!feedReader(chunk_.data(), chunk_.size() - body.size))
            return;
        body.data = chunk_.data();
        body.size = chunk_.size();
    }
    if (done)
        return completeRequest();
    readChunkedBody();
}

bool HttpSession::feedReader(const char *data, std::size_t size)
{
    const std::uint64_t before = bodyRead_;
    bodyRead_ += size;
    // A body of unknown length (chunked: its header parser has become the
    // body parser) is put to the route's gate again as it grows.
    const bool lengthUnknown = !headerParser_;
    if (route_->bodyGate && lengthUnknown && before / BodyGate::kRecheckBytes != bodyRead_ / BodyGate::kRecheckBytes) {
        if (auto refusal = route_->bodyGate->refusal(bodyRead_)) {
            reader_.reset();
            endTransfer(TransferEnd::Failed);
            keepAlive_ = false;
            answer(std::move(*refusal));
            return false;
        }
    }
    if (bodyRead_ > bodyCap_ || reader_->consume(data, size) == BodyReader::Status::TooLarge) {
        reader_.reset();
        endTransfer(TransferEnd::Failed);
        refuse(413);
        return false;
    }
    if (progress_)
        progress_->received(size);
    return true;
}

void HttpSession::failBody(beast::error_code ec)
{
    // The client went away or broke the framing mid-body: whatever was
    // written for this request goes with the reader.
    reader_.reset();
    const bool dropped = isConnectionEnd(ec);
    endTransfer(dropped ? TransferEnd::Dropped : TransferEnd::Failed);
    if (dropped)
        return close();
    refuse(400);
}

void HttpSession::endTransfer(TransferEnd end)
{
    if (auto progress = std::move(progress_))
        progress->ended(end);
}

void HttpSession::completeRequest()
{
    bodyParser_.reset();
    headerParser_.reset();
    pace_.reset();
    chunk_ = {};
    request_.payload = reader_->finish();
    if (!request_.payload && !reader_->error().isEmpty()) {
        request_.payloadError = reader_->error();
        XLog::d(QStringLiteral("request body of ") + XLog::outside(request_.path) + QStringLiteral(" not read: ") +
                    XLog::outside(reader_->error()),
                kTag);
    }
    reader_.reset();
    endTransfer(TransferEnd::Complete);
    dispatch();
}

void HttpSession::dispatch()
{
    // While the handler works (a pairing dialog may wait for the user), the
    // connection has no deadline; the pending wait keeps the session owned by
    // the I/O context, which ends it cleanly if the transport stops first.
    stream_.expires_never();
    timer_.expires_at(net::steady_timer::time_point::max());
    timer_.async_wait([self = shared_from_this()](beast::error_code) {});

    QMetaObject::invokeMethod(
        shared_.dispatcher,
        [handler = route_->handler, request = std::move(request_), session = weak_from_this()]() mutable {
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
        self->timer_.cancel();
        self->answer(std::move(response));
    });
}

void HttpSession::refuse(int status)
{
    keepAlive_ = false;
    answer(HttpResponse::withStatus(status));
}

bool HttpSession::openAnswerFile(const HttpResponse &response)
{
    file_.setFileName(response.filePath);
    return QFileInfo(response.filePath).isFile() && file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void HttpSession::answer(HttpResponse response)
{
    std::uint64_t length = 0;
    if (response.body == HttpResponse::Body::File) {
        if (!openAnswerFile(response)) {
            response = HttpResponse::withStatus(404);
        } else {
            fileOffset_ = 0;
            fileRemaining_ = std::uint64_t(file_.size());
            length = fileRemaining_;
            if (const auto type = mediaTypeForPath(response.filePath))
                response.setHeader("Content-Type", *type);
        }
    }
    if (response.body == HttpResponse::Body::Bytes) {
        bytes_ = std::move(response.bytes);
        length = std::uint64_t(bytes_.size());
    }
    if (response.body == HttpResponse::Body::Stream) {
        streamed_ = std::move(response.stream);
        // A HEAD request gets the header alone: the writer may stop.
        if (streamed_ && headOnly_)
            std::exchange(streamed_, nullptr)->abandon();
        if (!streamed_)
            response.body = HttpResponse::Body::Empty;
    }

    bhttp::response<bhttp::empty_body> head{bhttp::int_to_status(unsigned(response.status)), 11};
    for (const auto &[name, value] : defaultHeaders())
        head.set(beast::string_view(name.constData(), std::size_t(name.size())), value.toStdString());
    for (const auto &[name, value] : response.headers)
        head.set(beast::string_view(name.constData(), std::size_t(name.size())), value.toStdString());
    if (response.body == HttpResponse::Body::Stream) {
        // A client of HTTP/1.0 knows no chunks: its answer ends with the connection.
        chunked_ = version_ >= 11;
        pieceSent_ = false;
        if (chunked_)
            head.chunked(true);
        else
            keepAlive_ = false;
    } else {
        head.content_length(length);
    }
    head.keep_alive(keepAlive_);
    std::ostringstream text;
    text << head.base();
    head_ = std::move(text).str();

    if (headOnly_ || response.body == HttpResponse::Body::Empty) {
        bytes_.clear();
        file_.close();
        return writeBytes(0);
    }
    if (response.body == HttpResponse::Body::File) {
        // The header goes out alone; the file follows straight from disk.
        sendFd_ = file_.handle();
        afterFile_ = &HttpSession::endFileAnswer;
        return writeThen(net::buffer(head_), &HttpSession::writeFile);
    }
    if (response.body == HttpResponse::Body::Stream)
        return writeThen(net::buffer(head_), &HttpSession::writeStream);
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
    std::array<net::const_buffer, 2> buffers{net::buffer(head_), net::buffer(bytes_.constData() + offset, slice)};
    stream_.expires_after(shared_.limits.stallTimeout);
    net::async_write(stream_, buffers,
                     [self = shared_from_this(), next = offset + slice](beast::error_code ec, std::size_t) {
                         if (ec)
                             return self->close();
                         self->head_.clear();
                         if (next < std::size_t(self->bytes_.size()))
                             return self->writeBytes(next);
                         self->onAnswerWritten();
                     });
}

void HttpSession::writeFile()
{
#ifdef __linux__
    auto &socket = stream_.socket();
    beast::error_code ignored;
    socket.native_non_blocking(true, ignored);
    while (fileRemaining_ > 0) {
        off_t offset = off_t(fileOffset_);
        const std::size_t count = std::size_t(std::min<std::uint64_t>(fileRemaining_, 1u << 30));
        const ssize_t sent = ::sendfile(socket.native_handle(), sendFd_, &offset, count);
        if (sent > 0) {
            fileOffset_ += std::uint64_t(sent);
            fileRemaining_ -= std::uint64_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket buffer is full: wait until the client has taken some.
            timer_.expires_after(shared_.limits.stallTimeout);
            timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec)
                    self->stream_.socket().cancel();
            });
            socket.async_wait(net::ip::tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
                self->timer_.cancel();
                if (ec)
                    return self->close();
                self->writeFile();
            });
            return;
        }
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS))
            return writeFileInChunks(); // a file system sendfile cannot read from
        // The file shrank under us or the client went away: the answer cannot
        // be completed, so the connection ends rather than lie about the length.
        return close();
    }
    ((*this).*afterFile_)();
#else
    writeFileInChunks();
#endif
}

void HttpSession::writeFileInChunks()
{
    if (fileRemaining_ == 0)
        return ((*this).*afterFile_)();
    const std::size_t want = std::size_t(std::min<std::uint64_t>(fileRemaining_, kWriteSliceBytes));
    bytes_.resize(qsizetype(want));
    ssize_t read;
    do
        read = ::pread(sendFd_, bytes_.data(), want, off_t(fileOffset_));
    while (read < 0 && errno == EINTR);
    if (read <= 0)
        return close();
    stream_.expires_after(shared_.limits.stallTimeout);
    net::async_write(stream_, net::buffer(bytes_.constData(), std::size_t(read)),
                     [self = shared_from_this()](beast::error_code ec, std::size_t written) {
                         if (ec)
                             return self->close();
                         self->fileOffset_ += written;
                         self->fileRemaining_ -= written;
                         self->writeFileInChunks();
                     });
}

void HttpSession::endFileAnswer()
{
    file_.close();
    sendFd_ = -1;
    onAnswerWritten();
}

void HttpSession::writeStream()
{
    using Kind = StreamedBody::Next::Kind;
    const StreamedBody::Next next = streamed_->next([session = weak_from_this(), executor = stream_.get_executor()] {
        net::post(executor, [session] {
            if (auto self = session.lock())
                self->timer_.cancel();
        });
    });
    switch (next.kind) {
    case Kind::Send:
        sendFd_ = next.fd;
        fileOffset_ = next.offset;
        fileRemaining_ = next.size;
        afterFile_ = &HttpSession::writeStream;
        if (!chunked_ || next.size == 0)
            return writeFile();
        // The line that ends the chunk before goes out with this one's size.
        chunkHead_ = pieceSent_ ? "\r\n" : "";
        chunkHead_ += QByteArray::number(qulonglong(next.size), 16).toStdString() + "\r\n";
        pieceSent_ = true;
        return writeThen(net::buffer(chunkHead_), &HttpSession::writeFile);
    case Kind::Wait:
        return waitForStream();
    case Kind::End:
        streamed_.reset();
        sendFd_ = -1;
        if (!chunked_)
            return onAnswerWritten();
        chunkHead_ = pieceSent_ ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
        return writeThen(net::buffer(chunkHead_), &HttpSession::onAnswerWritten);
    case Kind::Failed:
        // Without its last chunk the client knows the answer is incomplete.
        XLog::d(QStringLiteral("streamed answer to ") + peer_.toString() + QStringLiteral(" failed; connection closed"),
                kTag);
        return close();
    }
}

void HttpSession::waitForStream()
{
    // The writer is on another thread and always ends, in success or not;
    // the pending wait keeps the session owned by the I/O context meanwhile,
    // which ends it cleanly if the transport stops first.
    stream_.expires_never();
    timer_.expires_at(net::steady_timer::time_point::max());
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec == net::error::operation_aborted && self->streamed_)
            self->writeStream();
    });
}

void HttpSession::onAnswerWritten()
{
    bytes_.clear();
    head_.clear();
    if (!keepAlive_)
        return close();
    firstRequest_ = false;
    readHeader();
}

void HttpSession::close()
{
    beast::error_code ignored;
    file_.close();
    if (auto streamed = std::move(streamed_))
        streamed->abandon();
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
}

} // namespace ombrix::http
