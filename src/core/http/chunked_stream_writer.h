#pragma once

// Internal to the transport: a streamed answer's body sent as it is written.

#include "core/http/file_sender.h"
#include "core/http/streamed_body.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ombrix::http {

// Sends the bytes of a `StreamedBody` as its writer makes them ready: each
// piece as one chunk of chunked transfer, or, for a client of HTTP/1.0, as
// plain bytes until the connection ends. While the writer has nothing, it
// waits without a deadline (the writer always ends, in success or not). The
// answer's header has gone out before it starts. On the stream's executor.
class ChunkedStreamWriter : public std::enable_shared_from_this<ChunkedStreamWriter> {
public:
    // False: the body could not be sent whole; the connection cannot go on.
    using Done = std::function<void(bool sent)>;

    ChunkedStreamWriter(std::shared_ptr<StreamedBody> body, bool chunked, boost::beast::tcp_stream &stream,
                        FileSender &sender, std::chrono::milliseconds stallTimeout);
    ~ChunkedStreamWriter();

    // `done` is called once, unless the writer is abandoned meanwhile.
    void run(Done done);
    // The reader went away: the body's writer may stop.
    void abandon();
    // After a failed run: the body's writer gave up (rather than the client).
    bool writerFailed() const { return writerFailed_; }

private:
    void sendNext(Done done);
    void wait(Done done);

    std::shared_ptr<StreamedBody> body_;
    const bool chunked_;
    boost::beast::tcp_stream &stream_;
    FileSender &sender_;
    const std::chrono::milliseconds stallTimeout_;
    boost::asio::steady_timer wake_; // cancelled when the writer has something
    bool pieceSent_ = false;         // a chunk has gone out
    bool writerFailed_ = false;
    std::string chunkHead_;
};

} // namespace ombrix::http
