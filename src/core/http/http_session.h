#pragma once

// Internal to the transport: one connection. Only the transport's own files include this.

#include "core/http/answer_writer.h"
#include "core/http/connection_limiter.h"
#include "core/http/handler_dispatch.h"
#include "core/http/request_reader.h"
#include "core/http/session_link.h"

#include <boost/beast/core.hpp>

#include <QHostAddress>

#include <memory>

namespace ombrix::http {

namespace beast = boost::beast;
namespace net = boost::asio;

// One connection: owns its socket and its strand, and passes each request
// from its reader (header, admission, body) to its dispatcher (the route's
// handler, on the handlers' thread) and the answer to its writer. Watches the
// client while a handler that waits long works. On its strand only.
class HttpSession final : public std::enable_shared_from_this<HttpSession>, private SessionLink {
public:
    HttpSession(net::ip::tcp::socket socket, QHostAddress peer, std::unique_ptr<ConnectionLimiter::Slot> slot,
                TransportShared &shared);
    ~HttpSession();

    void start();
    // Ends the connection soon, whatever it was doing: its place went to a
    // newer one. A body being received is dropped with it.
    void evict();

private:
    // SessionLink
    std::shared_ptr<void> hold() override { return shared_from_this(); }
    void requestRead() override;
    void answer(HttpResponse response) override;
    void nextRequest() override;
    void close() override;

    void onDelivered(bool watched, HttpResponse &&response);
    void watchClient();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::unique_ptr<ConnectionLimiter::Slot> slot_;
    const QHostAddress peer_;
    RequestDispatcher dispatcher_;
    RequestReader reader_;
    AnswerWriter writer_;
};

} // namespace ombrix::http
