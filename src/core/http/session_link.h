#pragma once

// Internal to the transport: what the parts of a connection's session (its
// request reader and its answer writer) share, and ask of the session.

#include "core/http/body_pace.h"
#include "core/http/connection_limiter.h"
#include "core/http/disk_lanes.h"
#include "core/http/http_limits.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace ombrix::http {

// What a connection's socket reads land in, at least: a smaller buffer keeps
// reads at 512 bytes. The session reserves it; its reader and writer read into it.
inline constexpr std::size_t kReadBufferBytes = 64 * 1024;

class AccessPolicy;
class HandlerThread;
struct HttpResponse;
class Router;

// What all sessions of one transport share; owned by the transport, which
// outlives every session.
struct TransportShared {
    const Router &router;
    TransportLimits limits;
    HandlerThread *handlers = nullptr;    // where route handlers run
    const AccessPolicy *access = nullptr; // none: every route is open
    ConnectionLimiter limiter;            // touched on the I/O thread only
    // Where file-system calls run. A connection has at most two jobs there
    // at once: its current one, and the removal of a body it dropped.
    std::unique_ptr<DiskLanes> disk = std::make_unique<DiskLanes>(2 * limits.maxConnections);
};

// The session, as its parts see it. On its strand only.
class SessionLink {
public:
    // Keeps the session, and with it its parts, while an operation runs.
    virtual std::shared_ptr<void> hold() = 0;
    // The request was read whole: its handler runs next.
    virtual void requestRead() = 0;
    // The request is answered without its handler (a refusal).
    virtual void answer(HttpResponse response) = 0;
    // The answer went out, and the connection carries another request.
    virtual void nextRequest() = 0;
    // The connection ends.
    virtual void close() = 0;

protected:
    ~SessionLink() = default;
};

// Runs `work` on a disk lane when `onLane` (else here, at once), then `then`
// on the strand with its result. Nothing else happens on the connection
// meanwhile. No deadline runs, and a body's pace (`pace`, when one is being
// kept) does not count the time: a slow disk is not a slow client.
template <typename Work, typename Then>
void atDisk(SessionLink &session, boost::beast::tcp_stream &stream, DiskLanes &lanes, bool onLane, Work work, Then then,
            std::optional<BodyPace> *pace = nullptr)
{
    if (!onLane)
        return then(work());
    stream.expires_never();
    lanes.run([self = session.hold(), work = std::move(work), then = std::move(then), executor = stream.get_executor(),
               pace, started = BodyPace::Clock::now()]() mutable {
        auto result = work();
        boost::asio::post(executor, [self = std::move(self), result = std::move(result), then = std::move(then), pace,
                                     started]() mutable {
            if (pace && *pace)
                (*pace)->pause(BodyPace::Clock::now() - started);
            then(std::move(result));
        });
    });
}

} // namespace ombrix::http
