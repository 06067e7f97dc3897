#include "core/http/http_transport.h"

#include "core/http/http_session.h"
#include "core/http/qt_handler_thread.h"
#include "core/log/xlog.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <csignal>
#include <optional>
#include <thread>

namespace ombrix::http {

using tcp = net::ip::tcp;

struct HttpTransport::Impl {
    Impl(const Router &router, TransportLimits limits, const AccessPolicy *access, Clock clock)
        : shared{router, limits, &handlers, access, ConnectionLimiter(limits, std::move(clock))}
    {
        // A stranger's connection whose address a phone has been heard from
        // since it opened (it may be uploading now) is never given away.
        if (access)
            shared.limiter.setSpared([access](const QHostAddress &peer) { return access->hasPriority(peer); });
    }

    ~Impl()
    {
        stopServing();
        // A job on a disk lane posts its result to the I/O context: wait for
        // them all (as long as a stalled disk takes) while it still exists.
        // Later ones, from the sessions' ends, run on this thread.
        shared.disk->stop();
        endSessions();
    }

    // Quick: never waits on a disk.
    void stopServing()
    {
        if (!ioc)
            return;
        ioc->stop();
        if (thread.joinable())
            thread.join();
        // The address's port is free for whoever binds it next.
        beast::error_code ignored;
        if (acceptor)
            acceptor->close(ignored);
    }

    // Destroys the stopped I/O context, which ends every open session (and
    // hands the removal of their unfinished uploads to the disk lanes, or
    // does it here once they have stopped) while `shared` is still there
    // for them. Only while no disk lane job can still post to the context.
    void endSessions()
    {
        acceptor.reset();
        retry.reset();
        ioc.reset();
    }

    void accept()
    {
        acceptor->async_accept(net::make_strand(*ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted)
                return;
            if (ec) {
                // Out of descriptors, most likely: pause instead of spinning.
                XLog::d(QStringLiteral("accept failed: ") + QString::fromStdString(ec.message()),
                        QStringLiteral("HttpServer"));
                retry->expires_after(std::chrono::milliseconds(100));
                retry->async_wait([this](beast::error_code waitError) {
                    if (!waitError)
                        accept();
                });
                return;
            }
            admit(std::move(socket));
            accept();
        });
    }

    void admit(tcp::socket socket)
    {
        beast::error_code ec;
        const QHostAddress peer = ConnectionLimiter::normalised(toQHostAddress(socket.remote_endpoint(ec).address()));
        auto slot = ec ? nullptr : shared.limiter.admit(peer, standing(peer));
        if (!slot) {
            // Turned away at once: a refused connection must cost nothing,
            // not even a closed connection kept waiting in the kernel (a
            // reset leaves none, where a close would keep one for a minute).
            beast::error_code ignored;
            socket.set_option(net::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        ConnectionLimiter::Slot &place = *slot;
        auto session = std::make_shared<HttpSession>(std::move(socket), peer, std::move(slot), shared);
        // A newer stranger took its place: the connection ends, and whatever
        // it was receiving goes with it.
        place.onEvicted = [weak = std::weak_ptr<HttpSession>(session)] {
            if (auto evicted = weak.lock())
                evicted->evict();
        };
        session->start();
    }

    ConnectionLimiter::Standing standing(const QHostAddress &peer) const
    {
        // Without a policy every route is open, and so is every slot.
        if (!shared.access || shared.access->isTrusted(peer))
            return ConnectionLimiter::Standing::Trusted;
        if (shared.access->hasPriority(peer))
            return ConnectionLimiter::Standing::Priority;
        return ConnectionLimiter::Standing::Stranger;
    }

    static QHostAddress toQHostAddress(const net::ip::address &address)
    {
        if (address.is_v4())
            return QHostAddress(address.to_v4().to_uint());
        return QHostAddress(address.to_v6().to_bytes().data());
    }

    QtHandlerThread handlers;
    TransportShared shared;
    // Optional: a transport that stopped serving ends its sessions once no
    // disk lane job can post to it any more (`retired`).
    std::optional<net::io_context> ioc{std::in_place, 1};
    std::optional<net::steady_timer> retry{std::in_place, *ioc};
    std::optional<tcp::acceptor> acceptor;
    std::thread thread;
    quint16 port = 0;
};

HttpTransport::HttpTransport(const Router &router, TransportLimits limits, const AccessPolicy *access, Clock clock)
    : d(std::make_unique<Impl>(router, limits, access, std::move(clock)))
{
    // sendfile has no MSG_NOSIGNAL: a client that leaves in the middle of a
    // file would otherwise end the whole program with SIGPIPE. The failed
    // write's EPIPE is all the transport needs, and nothing else here wants
    // the signal.
    ::signal(SIGPIPE, SIG_IGN);
}

HttpTransport::~HttpTransport() = default;

bool HttpTransport::listen(const QHostAddress &address, quint16 port, QString *error)
{
    beast::error_code ec;
    const auto ip = net::ip::make_address(address.toString().toStdString(), ec);
    if (ec) {
        *error = QStringLiteral("not an address: ") + address.toString();
        return false;
    }
    tcp::acceptor acceptor(*d->ioc);
    const tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        return false;
    }
    d->port = acceptor.local_endpoint().port();
    d->acceptor.emplace(std::move(acceptor));
    d->accept();
    d->thread = std::thread([impl = d.get()] {
        while (true) {
            try {
                impl->ioc->run();
                return;
            } catch (const std::exception &e) {
                // One connection's failure must not end the server.
                XLog::d(QStringLiteral("I/O thread caught: ") + QString::fromUtf8(e.what()),
                        QStringLiteral("HttpServer"));
            }
        }
    });
    return true;
}

quint16 HttpTransport::port() const
{
    return d->port;
}

void HttpTransport::stop()
{
    d->stopServing();
}

bool HttpTransport::retired()
{
    if (d->shared.disk->busy())
        return false;
    if (d->ioc) {
        // Their removals of unfinished uploads go to the lanes.
        d->endSessions();
        return !d->shared.disk->busy();
    }
    return true;
}

} // namespace ombrix::http
