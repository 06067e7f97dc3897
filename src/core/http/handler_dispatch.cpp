#include "core/http/handler_dispatch.h"

#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/http/router.h"

#include <boost/asio/post.hpp>

#include <utility>

namespace ombrix::http {

RequestDispatcher::RequestDispatcher(HandlerThread &handlers, const boost::asio::any_io_executor &strand,
                                     Delivered delivered)
    : handlers_(handlers)
    , delivered_(std::move(delivered))
    , wait_(strand)
{
}

RequestDispatcher::~RequestDispatcher() = default;

bool RequestDispatcher::watchClient(const Route &route, HttpRequest &request)
{
    if (!route.watchesClient)
        return false;
    watch_ = handlers_.makeWatch();
    request.client = watch_;
    return true;
}

void RequestDispatcher::run(const Route &route, HttpRequest &&request, const std::shared_ptr<void> &owner)
{
    wait_.expires_at(boost::asio::steady_timer::time_point::max());
    wait_.async_wait([owner](const boost::system::error_code &) {});
    handlers_.run(
        *route.handler, std::move(request), [this, weak = std::weak_ptr<void>(owner)](HttpResponse &&response) {
            auto self = weak.lock();
            if (!self)
                return;
            // Only while the owner is held: this object is one of its parts.
            const auto strand = wait_.get_executor();
            // The handlers' thread keeps no reference: the last one
            // always drops on the I/O thread.
            boost::asio::post(strand, [this, self = std::move(self), response = std::move(response)]() mutable {
                deliver(std::move(response));
            });
        });
}

void RequestDispatcher::stopWaiting()
{
    wait_.cancel();
}

void RequestDispatcher::clientGone()
{
    auto watch = std::exchange(watch_, nullptr);
    if (!watch)
        return;
    handlers_.tellGone(std::move(watch));
}

void RequestDispatcher::deliver(HttpResponse &&response)
{
    wait_.cancel();
    const bool watched = std::exchange(watch_, nullptr) != nullptr;
    delivered_(watched, std::move(response));
}

} // namespace ombrix::http
