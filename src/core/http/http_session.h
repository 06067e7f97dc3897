#pragma once

// Internal to the transport: one connection. Only the transport's own files include this.

#include "core/http/body_pace.h"
#include "core/http/body_reader.h"
#include "core/http/connection_limiter.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/http/http_transport.h"
#include "core/http/transfer_observer.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QFile>
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
};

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
    void readHeader();
    void readHeaderBytes();
    void onHeader(beast::error_code ec);
    // The status a request is refused with before its body is read, or 0.
    int refusalBeforeBody(bool hasBody);
    bool keepsPace(std::size_t received);
    bool isTrusted() const;
    void continueOrReadBody();
    void readBodyBytes();
    void readChunkedBody();
    void onChunkedBody(beast::error_code ec);
    bool feedReader(const char *data, std::size_t size);
    void failBody(beast::error_code ec);
    void endTransfer(TransferEnd end);
    void completeRequest();
    void dispatch();

    void answer(HttpResponse response);
    bool openAnswerFile(const HttpResponse &response);
    void refuse(int status);
    void writeThen(net::const_buffer buffer, void (HttpSession::*next)());
    void writeBytes(std::size_t offset);
    void writeFile();
    void writeFileInChunks();
    void endFileAnswer();
    void writeStream();
    void waitForStream();
    void onAnswerWritten();
    void close();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    TransportShared &shared_;
    std::unique_ptr<ConnectionLimiter::Slot> slot_;
    net::steady_timer timer_; // holds the session while a handler works; paces file writes

    std::optional<beast::http::request_parser<beast::http::empty_body>> headerParser_;
    std::optional<beast::http::request_parser<beast::http::buffer_body>> bodyParser_;
    std::unique_ptr<TransferProgress> progress_; // before reader_, which may call it, so it goes last
    std::unique_ptr<BodyReader> reader_;
    std::vector<char> chunk_;         // body bytes on their way to the reader
    std::size_t chunkFilled_ = 0;     // of chunk_
    std::uint64_t bodyRemaining_ = 0; // of a body with a declared length, not yet read
    std::uint64_t bodyRead_ = 0;      // of this request's body, so far
    std::uint64_t bodyCap_ = 0;       // what this request's route reads at most
    std::optional<BodyPace> pace_;
    HttpRequest request_;
    QHostAddress peer_;
    const Route *route_ = nullptr;
    bool firstRequest_ = true;
    bool keepAlive_ = false;
    bool headOnly_ = false;
    unsigned version_ = 11; // of the request being answered: 10 or 11

    std::string head_; // the answer's status line and headers
    QByteArray bytes_; // the answer's body, when in memory
    QFile file_;       // the answer's body, when from disk
    std::shared_ptr<StreamedBody> streamed_; // the answer's body, when streamed
    bool chunked_ = false;                   // the streamed body goes in chunks, not until the end
    bool pieceSent_ = false;                 // of the streamed body, a chunk has gone out
    std::string chunkHead_;
    // What writeFile sends, from file_ or from a streamed body's file, and
    // where it goes once that is done.
    int sendFd_ = -1;
    std::uint64_t fileOffset_ = 0;
    std::uint64_t fileRemaining_ = 0;
    void (HttpSession::*afterFile_)() = nullptr;
};

} // namespace ombrix::http
