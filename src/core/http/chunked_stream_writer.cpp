#include "core/http/chunked_stream_writer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <QByteArray>

#include <array>

namespace ombrix::http {

namespace net = boost::asio;
namespace beast = boost::beast;

ChunkedStreamWriter::ChunkedStreamWriter(std::shared_ptr<StreamedBody> body, bool chunked, beast::tcp_stream &stream,
                                         FileSender &sender, std::chrono::milliseconds stallTimeout)
    : body_(std::move(body))
    , chunked_(chunked)
    , stream_(stream)
    , sender_(sender)
    , stallTimeout_(stallTimeout)
    , wake_(stream.get_executor())
{
}

ChunkedStreamWriter::~ChunkedStreamWriter()
{
    abandon();
}

void ChunkedStreamWriter::abandon()
{
    if (auto body = std::move(body_))
        body->abandon();
}

void ChunkedStreamWriter::run(Done done)
{
    sendNext(std::move(done));
}

void ChunkedStreamWriter::sendNext(Done done)
{
    if (!body_)
        return; // abandoned
    using Kind = StreamedBody::Next::Kind;
    // The wake only posts: it comes from the writer's thread, and must not
    // keep this object (a body never woken would hold it for good).
    const StreamedBody::Next next = body_->next([writer = weak_from_this(), executor = stream_.get_executor()] {
        net::post(executor, [writer] {
            if (auto self = writer.lock())
                self->wake_.cancel();
        });
    });
    switch (next.kind) {
    case Kind::Send: {
        if (next.size == 0)
            return sendNext(std::move(done));
        chunkHead_.clear();
        if (chunked_) {
            // The line that ends the chunk before goes out with this one's size.
            chunkHead_ = pieceSent_ ? "\r\n" : "";
            chunkHead_ += QByteArray::number(qulonglong(next.size), 16).toStdString() + "\r\n";
            pieceSent_ = true;
        }
        stream_.expires_after(stallTimeout_);
        if (next.bytes) {
            // The writer's buffer goes out as it is, with its chunk's head.
            const std::array<net::const_buffer, 2> buffers{net::buffer(chunkHead_),
                                                           net::buffer(next.bytes.get(), std::size_t(next.size))};
            net::async_write(stream_, buffers,
                             [self = shared_from_this(), bytes = next.bytes,
                              done = std::move(done)](beast::error_code ec, std::size_t) {
                                 if (ec)
                                     return done(false);
                                 self->sendNext(std::move(done));
                             });
            return;
        }
        const auto sendPiece = [self = shared_from_this(), fd = next.fd, offset = next.offset,
                                size = next.size](Done done) {
            self->sender_.send(fd, offset, size, [self, done = std::move(done)](bool sent) {
                if (!sent)
                    return done(false);
                self->sendNext(std::move(done));
            });
        };
        if (!chunked_)
            return sendPiece(std::move(done));
        net::async_write(stream_, net::buffer(chunkHead_),
                         [sendPiece, done = std::move(done)](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return done(false);
                             sendPiece(std::move(done));
                         });
        return;
    }
    case Kind::Wait:
        return wait(std::move(done));
    case Kind::End:
        body_.reset();
        if (!chunked_)
            return done(true);
        chunkHead_ = pieceSent_ ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
        stream_.expires_after(stallTimeout_);
        net::async_write(
            stream_, net::buffer(chunkHead_),
            [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) { done(!ec); });
        return;
    case Kind::Failed:
        // Without its last chunk the client knows the answer is incomplete.
        writerFailed_ = true;
        return done(false);
    }
}

void ChunkedStreamWriter::wait(Done done)
{
    // The pending wait keeps this object, and through `done` its session,
    // owned by the I/O context, which ends them cleanly if the transport
    // stops first.
    stream_.expires_never();
    wake_.expires_at(net::steady_timer::time_point::max());
    wake_.async_wait([self = shared_from_this(), done = std::move(done)](beast::error_code ec) {
        if (ec == net::error::operation_aborted)
            self->sendNext(std::move(done));
    });
}

} // namespace ombrix::http
