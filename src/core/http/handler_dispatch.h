#pragma once

// Internal to the transport: a request's trip to its handler and back. No Qt
// here: the handlers' thread is reached through `HandlerThread`, whose one
// implementation (`QtHandlerThread`) is the only piece that knows Qt's event
// loop, QCoro and the watch's QObject.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>

namespace ombrix::http {

class ClientWatch;
struct HttpRequest;
struct HttpResponse;
class RouteHandler;
struct Route;

// Where route handlers run: one thread, which is never the I/O thread.
class HandlerThread {
public:
    // Called on the handlers' thread, once, with the handler's answer.
    using Answered = std::function<void(HttpResponse &&)>;

    virtual ~HandlerThread() = default;
    // From any thread: runs `handler` with `request` on the handlers' thread.
    // A handler that throws is answered 500.
    virtual void run(RouteHandler &handler, HttpRequest &&request, Answered answered) = 0;
    // A watch for a client whose handler may wait long; it lives on the
    // handlers' thread and is deleted there, whichever thread drops it last.
    virtual std::shared_ptr<ClientWatch> makeWatch() = 0;
    // From any thread: the watch hears, on its own thread, that its client left.
    virtual void tellGone(std::shared_ptr<ClientWatch> watch) = 0;
};

// One connection's way to its handlers: hands the request over and brings
// the answer back to the connection's strand, as long as the connection is
// there to take it. On the strand, apart from what the handlers' thread
// calls through the `Answered` it is given.
class RequestDispatcher {
public:
    // `watched`: the route watched its client, whose wait must now end.
    using Delivered = std::function<void(bool watched, HttpResponse &&)>;

    RequestDispatcher(HandlerThread &handlers, const boost::asio::any_io_executor &strand, Delivered delivered);
    ~RequestDispatcher();
    RequestDispatcher(const RequestDispatcher &) = delete;
    RequestDispatcher &operator=(const RequestDispatcher &) = delete;

    // For a route that watches its client: gives `request` its watch; true
    // when the connection must now look out for its client leaving.
    bool watchClient(const Route &route, HttpRequest &request);
    // Runs the route's handler on the handlers' thread. Until its answer
    // comes (or `stopWaiting`), the pending wait keeps `owner` in the I/O
    // context, which ends it cleanly if the transport stops first; the
    // handlers' thread holds only a weak reference to it, so the last
    // reference always drops on the strand. The answer goes to `delivered`
    // on the strand, unless `owner` has gone meanwhile.
    void run(const Route &route, HttpRequest &&request, const std::shared_ptr<void> &owner);
    // The connection ends before the answer: nothing holds the owner for it.
    void stopWaiting();
    // The client went away (or the connection ended): a handler still
    // working answers nobody, and its watch is told.
    void clientGone();
    // A watch is out, for the handler working now.
    bool watching() const { return watch_ != nullptr; }

private:
    void deliver(HttpResponse &&response);

    HandlerThread &handlers_;
    Delivered delivered_;
    boost::asio::steady_timer wait_; // holds the owner while a handler works; on the strand
    std::shared_ptr<ClientWatch> watch_;
};

} // namespace ombrix::http
