#include "core/http/http_session.h"

#include "core/http/http_request.h"
#include "core/http/http_response.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace ombrix::http {

HttpSession::HttpSession(net::ip::tcp::socket socket, QHostAddress peer, std::unique_ptr<ConnectionLimiter::Slot> slot,
                         TransportShared &shared)
    : stream_(std::move(socket))
    , slot_(std::move(slot))
    , peer_(std::move(peer))
    , dispatcher_(*shared.handlers, stream_.get_executor(),
                  [this](bool watched, HttpResponse &&response) { onDelivered(watched, std::move(response)); })
    , reader_(stream_, buffer_, shared, *slot_, peer_, *this)
    , writer_(stream_, buffer_, shared, peer_, reader_, *this)
{
    buffer_.reserve(kReadBufferBytes);
}

HttpSession::~HttpSession()
{
    // Ended before its handler answered (the transport stopping).
    dispatcher_.clientGone();
    // Gone mid-body (the transport stopping): what was written goes too.
    reader_.dropIntake(TransferEnd::Dropped);
    writer_.abandon();
}

void HttpSession::start()
{
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->reader_.readHeader(); });
}

void HttpSession::evict()
{
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        self->dispatcher_.stopWaiting(); // a handler may hold the session
        self->close();
    });
}

void HttpSession::requestRead()
{
    // While the handler works (a pairing dialog may wait for the user), the
    // connection has no deadline.
    stream_.expires_never();
    const Route &route = reader_.route();
    HttpRequest request = reader_.takeRequest();
    if (dispatcher_.watchClient(route, request))
        watchClient();
    dispatcher_.run(route, std::move(request), shared_from_this());
}

void HttpSession::onDelivered(bool watched, HttpResponse &&response)
{
    if (watched) {
        beast::error_code ignored;
        stream_.socket().cancel(ignored); // the watch's wait
    }
    writer_.answer(std::move(response));
}

void HttpSession::watchClient()
{
    // Bytes past the request were read already (a pipelined one): the
    // client is still there, and what it sends next is not read until the
    // answer is out.
    if (buffer_.size() > 0)
        return;
    stream_.socket().async_wait(net::socket_base::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (ec == net::error::operation_aborted || !self->dispatcher_.watching())
            return; // answered meanwhile
        // Readable with nothing to read: the client closed or reset the
        // connection. A client that only closed its sending side cannot be
        // told from one that left; none of the phones' stacks does that.
        const std::size_t waiting = ec ? 0 : self->stream_.socket().available(ec);
        if (ec || waiting == 0)
            return self->dispatcher_.clientGone();
        // It sent more (the next request): it is still there.
    });
}

void HttpSession::answer(HttpResponse response)
{
    writer_.answer(std::move(response));
}

void HttpSession::nextRequest()
{
    reader_.readHeader();
}

void HttpSession::close()
{
    dispatcher_.clientGone(); // a handler still working answers nobody now
    writer_.close();
}

} // namespace ombrix::http
