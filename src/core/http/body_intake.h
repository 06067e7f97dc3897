#pragma once

// Internal to the transport: one request body on its way in.

#include "core/http/body_reader.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/http/transfer_observer.h"

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ombrix::http {

class BodyTicket;
struct RequestHead;
struct Route;

// Takes a request body from the session in chunks and turns it into a
// payload: counted against its route's cap, put to the route's gate again as
// it grows, read by the reader its Content-Type
// calls for, and reported to the route's transfer observer. It touches no
// socket; the session fills its chunk.
//
// For a route whose bodies touch the disk (it keeps file parts, or has a
// gate), open(), takeChunk(), finish() and drop() make file-system calls: the
// session runs them on a disk lane, one at a time, and everything else
// between them.
class BodyIntake {
public:
    struct Finished {
        std::optional<RequestPayload> payload;
        QString error; // why there is no payload, when there is none
        std::shared_ptr<BodyTicket> ticket;
    };

    BodyIntake(const Route &route, const RequestHead &head);
    ~BodyIntake();
    BodyIntake(const BodyIntake &) = delete;
    BodyIntake &operator=(const BodyIntake &) = delete;

    // Before the first byte: the route's gate may turn the body away, then
    // the reader is made (asking the route where file parts go). An answer
    // ends the request with it, its body unread.
    std::optional<HttpResponse> open();

    // Room for the next bytes from the socket: the rest of the chunk, never
    // past a declared length.
    boost::asio::mutable_buffer space();
    // `size` bytes landed in space(); `last` when they end a chunked body.
    // True when the chunk is ready to be taken: full, or the body ended.
    bool filled(std::size_t size, bool last = false);
    // Every byte of the body has been taken.
    bool ended() const { return chunkFilled_ == 0 && (declaredLength_ ? remaining_ == 0 : lastSeen_); }

    // Hands the chunk to the reader. An answer ends the request with it, and
    // the body is dropped (whatever was kept of it goes too).
    std::optional<HttpResponse> takeChunk();
    // The whole body has been taken: its payload, or why there is none.
    Finished finish();
    // The body will never be finished.
    void drop(TransferEnd end);

    bool touchesDisk() const;

private:
    std::optional<HttpResponse> take(const char *data, std::size_t size);

    const Route &route_;
    const std::optional<QByteArray> contentType_;
    const QString path_;
    const QHostAddress peer_;
    const std::optional<std::uint64_t> declaredLength_; // absent: chunked
    const bool hasBody_;
    std::uint64_t cap_ = 0;                      // what the route reads of this kind at most
    std::unique_ptr<TransferProgress> progress_; // before reader_, which may call it, so it goes last
    std::unique_ptr<BodyReader> reader_;
    std::shared_ptr<BodyTicket> ticket_; // what the route's gate set aside for the body
    std::vector<char> chunk_; // body bytes on their way to the reader
    std::size_t chunkFilled_ = 0;
    std::uint64_t remaining_ = 0; // of a declared length, not yet in a chunk
    bool lastSeen_ = false;       // of a chunked body, the last bytes are in the chunk
    std::uint64_t taken_ = 0;     // handed to the reader so far
};

} // namespace ombrix::http
