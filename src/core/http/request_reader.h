#pragma once

// Internal to the transport: the reading half of a connection.

#include "core/http/body_intake.h"
#include "core/http/body_pace.h"
#include "core/http/request_admission.h"
#include "core/http/session_link.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <QHostAddress>

#include <memory>
#include <optional>

namespace ombrix::http {

// Reads one request at a time off the connection: waits for its first byte,
// reads its header within one deadline, counts it against the peer's share,
// admits it (or has it refused), then takes its body, of declared length or
// chunked, through a `BodyIntake`, held to the body's pace. Tells the session
// when the request is whole, or how it ended instead. On the strand only.
class RequestReader {
public:
    RequestReader(boost::beast::tcp_stream &stream, boost::beast::flat_buffer &buffer, TransportShared &shared,
                  ConnectionLimiter::Slot &slot, const QHostAddress &peer, SessionLink &session);

    // Starts on the next request: bytes read past the last one begin it.
    void readHeader();

    // The request being read, or the last one read.
    const RequestHead &head() const { return head_; }
    // It was read exactly to its end: what follows is the next request.
    bool requestEnded() const { return requestEnded_; }
    // Once the request is whole: the route that takes it.
    const Route &route() const { return *route_; }
    // Once the request is whole: the request for its handler, taken once.
    HttpRequest takeRequest() { return std::move(head_.request); }

    // A body being received will never be finished: what it wrote goes.
    void dropIntake(TransferEnd end);

private:
    bool isTrusted() const;

    // The header.
    void readHeaderBytes();
    void onHeader(boost::beast::error_code ec);
    void answerTooMany(int retryAfterSeconds);
    // The body.
    void onOpened(std::optional<HttpResponse> refusal);
    void startBody();
    void readBody();
    void onBody(boost::beast::error_code ec, std::size_t received);
    void readChunkedBody();
    void onChunkedBody(boost::beast::error_code ec, std::size_t offered, std::size_t received);
    bool keepsPace(std::size_t received);
    void takeChunk();
    void onChunkTaken(std::optional<HttpResponse> refusal);
    void nextBodyStep();
    void failBody(boost::beast::error_code ec);
    void completeRequest();
    void onFinished(BodyIntake::Finished finished);

    boost::beast::tcp_stream &stream_;
    boost::beast::flat_buffer &buffer_;
    TransportShared &shared_;
    ConnectionLimiter::Slot &slot_;
    const QHostAddress &peer_;
    SessionLink &session_;

    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> headerParser_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::buffer_body>> bodyParser_; // of a chunked body
    RequestHead head_;
    const Route *route_ = nullptr;
    std::shared_ptr<BodyIntake> intake_; // shared with the disk lane that runs its calls
    std::optional<BodyPace> pace_;
    bool requestEnded_ = false;
};

} // namespace ombrix::http
