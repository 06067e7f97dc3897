#pragma once

// Internal to the transport: one connection. Only the transport's own files include this.

#include "core/http/body_intake.h"
#include "core/http/body_pace.h"
#include "core/http/client_watch.h"
#include "core/http/chunked_stream_writer.h"
#include "core/http/connection_limiter.h"
#include "core/http/disk_lanes.h"
#include "core/http/file_sender.h"
#include "core/http/http_response.h"
#include "core/http/http_transport.h"
#include "core/http/request_admission.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace ombrix::http {

namespace beast = boost::beast;
namespace net = boost::asio;

// What all sessions of one transport share; owned by the transport, which
// outlives every session.
struct TransportShared {
    const Router &router;
    TransportLimits limits;
    QObject *dispatcher = nullptr;        // lives on the handlers' thread
    const AccessPolicy *access = nullptr; // none: every route is open
    ConnectionLimiter limiter;            // touched on the I/O thread only
    // Where file-system calls run. A connection has at most two jobs there
    // at once: its current one, and the removal of a body it dropped.
    std::unique_ptr<DiskLanes> disk = std::make_unique<DiskLanes>(2 * limits.maxConnections);
};

// Moves bytes between the socket and the pieces that decide: the admission
// of a request's header, the intake of its body, the route's handler (on the
// handlers' thread), and the writers of its answer. On its strand only.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(net::ip::tcp::socket socket, QHostAddress peer, std::unique_ptr<ConnectionLimiter::Slot> slot,
                TransportShared &shared);
    ~HttpSession();

    void start();
    // Ends the connection soon, whatever it was doing: its place went to a
    // newer one. A body being received is dropped with it.
    void evict();
    // Called on the handlers' thread with the handler's answer.
    static void deliver(const std::weak_ptr<HttpSession> &session, HttpResponse response);

private:
    bool isTrusted() const;
    // Runs `work` on a disk lane when `onLane` (else here), then `then` here
    // with its result.
    template <typename Work, typename Result> void atDisk(bool onLane, Work work, void (HttpSession::*then)(Result));

    // A request's header.
    void readHeader();
    void readHeaderBytes();
    void onHeader(beast::error_code ec);
    void answerTooMany(int retryAfterSeconds);
    // Its body.
    void onOpened(std::optional<HttpResponse> refusal);
    void startBody();
    void readBody();
    void onBody(beast::error_code ec, std::size_t received);
    void readChunkedBody();
    void onChunkedBody(beast::error_code ec, std::size_t offered, std::size_t received);
    bool keepsPace(std::size_t received);
    void takeChunk();
    void onChunkTaken(std::optional<HttpResponse> refusal);
    void nextBodyStep();
    void failBody(beast::error_code ec);
    void dropIntake(TransferEnd end);
    // Its handler.
    void completeRequest();
    void onFinished(BodyIntake::Finished finished);
    void dispatch();
    void watchClient();
    void clientGone();
    // Its answer.
    struct OpenedAnswer {
        HttpResponse response;
        std::shared_ptr<OpenFile> file;
    };
    void answer(HttpResponse response);
    void onFileOpened(OpenedAnswer opened);
    void respond(HttpResponse response);
    void writeThen(net::const_buffer buffer, void (HttpSession::*next)());
    void writeBytes(std::size_t offset);
    void sendFile();
    void sendStream();
    void onAnswerWritten();
    void linger();
    void drain();
    void close();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    TransportShared &shared_;
    std::unique_ptr<ConnectionLimiter::Slot> slot_;
    const QHostAddress peer_;
    net::steady_timer handlerWait_; // holds the session while a handler works
    // While a handler of a route that watches its client works: told when
    // the client leaves. Reset once the answer comes.
    std::shared_ptr<ClientWatch> clientWatch_;
    FileSender fileSender_;

    // The request being read.
    std::optional<beast::http::request_parser<beast::http::empty_body>> headerParser_;
    std::optional<beast::http::request_parser<beast::http::buffer_body>> bodyParser_; // of a chunked body
    RequestHead head_;
    const Route *route_ = nullptr;
    std::shared_ptr<BodyIntake> intake_; // shared with the disk lane that runs its calls
    std::optional<BodyPace> pace_;
    bool requestEnded_ = false; // read exactly to its end: what follows is the next request

    // Its answer.
    bool keepAlive_ = false;                            // the connection carries another request after it
    std::string answerHead_;                            // the status line and headers
    QByteArray bytes_;                                  // the body, when in memory
    std::shared_ptr<OpenFile> file_;                    // the body, when from disk
    std::shared_ptr<ChunkedStreamWriter> streamWriter_; // the body, when streamed

    std::uint64_t lingerLeft_ = 0; // bytes still dropped before the connection closes
};

} // namespace ombrix::http
