#include "core/http/answer_writer.h"

#include "core/http/answer_head.h"
#include "core/http/media_types.h"
#include "core/http/request_reader.h"
#include "core/log/xlog.h"

#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace ombrix::http {

namespace beast = boost::beast;
namespace net = boost::asio;

namespace {

const QString kTag = QStringLiteral("HttpServer");

// Answers held in memory are written in slices, each with its own stall time-out.
constexpr std::size_t kWriteSliceBytes = 1024 * 1024;

} // namespace

AnswerWriter::AnswerWriter(beast::tcp_stream &stream, beast::flat_buffer &buffer, TransportShared &shared,
                           const QHostAddress &peer, const RequestReader &request, SessionLink &session)
    : stream_(stream)
    , buffer_(buffer)
    , shared_(shared)
    , peer_(peer)
    , request_(request)
    , session_(session)
    , fileSender_(stream, *shared.disk, shared.limits.stallTimeout)
{
}

void AnswerWriter::answer(HttpResponse response)
{
    if (response.body != HttpResponse::Body::File)
        return respond(std::move(response));
    atDisk(
        session_, stream_, *shared_.disk, true,
        [response = std::move(response)]() mutable {
            auto file = OpenFile::open(response.filePath);
            return OpenedAnswer{std::move(response), std::move(file)};
        },
        [this](OpenedAnswer opened) { onFileOpened(std::move(opened)); });
}

void AnswerWriter::onFileOpened(OpenedAnswer opened)
{
    file_ = std::move(opened.file);
    if (!file_)
        return respond(HttpResponse::withStatus(404));
    if (const auto type = mediaTypeForPath(opened.response.filePath))
        opened.response.setHeader("Content-Type", *type);
    respond(std::move(opened.response));
}

void AnswerWriter::respond(HttpResponse response)
{
    const RequestHead &head = request_.head();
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
    const bool chunked = head.version >= 11;
    if (response.body == HttpResponse::Body::Stream) {
        // A HEAD request gets the header alone: the writer may stop.
        if (response.stream && head.headOnly)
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
    keepAlive_ = head.keepAlive && request_.requestEnded() && (lengthKnown || chunked);
    answerHead_ = answerHeadText(response, lengthKnown ? std::optional(length) : std::nullopt, chunked, keepAlive_);

    if (head.headOnly || response.body == HttpResponse::Body::Empty) {
        bytes_.clear();
        file_.reset();
        return writeBytes(0);
    }
    // The header goes out alone; a file or a streamed body follows from disk.
    if (response.body == HttpResponse::Body::File)
        return writeHeadThen(&AnswerWriter::sendFile);
    if (response.body == HttpResponse::Body::Stream)
        return writeHeadThen(&AnswerWriter::sendStream);
    writeBytes(0);
}

void AnswerWriter::writeHeadThen(void (AnswerWriter::*next)())
{
    stream_.expires_after(shared_.limits.stallTimeout);
    net::async_write(stream_, net::buffer(answerHead_),
                     [this, hold = session_.hold(), next](beast::error_code ec, std::size_t) {
                         if (ec)
                             return session_.close();
                         (this->*next)();
                     });
}

void AnswerWriter::writeBytes(std::size_t offset)
{
    const std::size_t slice = std::min<std::size_t>(kWriteSliceBytes, std::size_t(bytes_.size()) - offset);
    std::array<net::const_buffer, 2> buffers{net::buffer(answerHead_), net::buffer(bytes_.constData() + offset, slice)};
    stream_.expires_after(shared_.limits.stallTimeout);
    net::async_write(stream_, buffers,
                     [this, hold = session_.hold(), next = offset + slice](beast::error_code ec, std::size_t) {
                         if (ec)
                             return session_.close();
                         answerHead_.clear();
                         if (next < std::size_t(bytes_.size()))
                             return writeBytes(next);
                         onAnswerWritten();
                     });
}

void AnswerWriter::sendFile()
{
    fileSender_.send(file_->fd, 0, file_->size, [this, hold = session_.hold()](bool sent) {
        file_.reset();
        if (!sent)
            return session_.close();
        onAnswerWritten();
    });
}

void AnswerWriter::sendStream()
{
    streamWriter_->run([this, hold = session_.hold()](bool sent) {
        if (sent)
            return onAnswerWritten();
        if (streamWriter_->writerFailed())
            XLog::d(QStringLiteral("streamed answer to ") + peer_.toString() +
                        QStringLiteral(" failed; connection closed"),
                    kTag);
        session_.close();
    });
}

void AnswerWriter::onAnswerWritten()
{
    bytes_.clear();
    answerHead_.clear();
    streamWriter_.reset();
    if (keepAlive_)
        return session_.nextRequest();
    if (!request_.requestEnded())
        return linger();
    session_.close();
}

void AnswerWriter::linger()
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

void AnswerWriter::drain()
{
    stream_.async_read_some(buffer_.prepare(kReadBufferBytes),
                            [this, hold = session_.hold()](beast::error_code ec, std::size_t received) {
                                if (ec || received >= lingerLeft_)
                                    return session_.close();
                                lingerLeft_ -= received;
                                drain();
                            });
}

void AnswerWriter::close()
{
    beast::error_code ignored;
    file_.reset();
    if (streamWriter_)
        streamWriter_->abandon();
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
}

void AnswerWriter::abandon()
{
    if (streamWriter_)
        streamWriter_->abandon();
}

} // namespace ombrix::http
