#pragma once

#include "core/http/http_transport.h"
#include "core/http/route_handler.h"
#include "core/http/router.h"
#include "core/http/transfer_observer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace ombrix {

// The handler object of every route, created once when the route table is built.
struct ApiHandlers {
    std::unique_ptr<http::RouteHandler> ping;
    std::unique_ptr<http::RouteHandler> connect;
    std::unique_ptr<http::RouteHandler> upload;
    std::unique_ptr<http::RouteHandler> file;
    std::unique_ptr<http::RouteHandler> thumbnailFile;
    std::unique_ptr<http::RouteHandler> post;
    std::unique_ptr<http::RouteHandler> assetIdList;
    std::unique_ptr<http::RouteHandler> assetInfo;
    std::unique_ptr<http::RouteHandler> albumsNameCountCoverId;
};

struct HttpServerConfig {
    quint16 port = 8999;
    // Where uploads stream to while they arrive, so the upload route can move
    // them into place with a rename.
    QString backupFolder;
    // When set, asked instead as each upload starts (the folder may change
    // while the server runs); an empty answer keeps no file.
    std::function<QString()> uploadFolder;
    // Watches upload bodies while they arrive (the window's activity line); may be null.
    http::TransferObserver *uploadObserver = nullptr;
    // Turns uploads away before their bodies are read (a full disk); may be null.
    http::BodyGate *uploadGate = nullptr;
    http::TransportLimits limits;
    // Who may reach the routes that hold the user's photos; every route is
    // open to everyone without one. Must outlive the server.
    const http::AccessPolicy *access = nullptr;
};

// The phone API on one local IPv4 address: the desktop's first, followed as
// the network changes (`serveAt`). The route table and its handlers are made
// once; only the listening socket moves.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using LocalAddressSource = std::function<QCoro::Task<QStringList>()>;
    using HandlerFactory = std::function<ApiHandlers()>;

    // After a failed bind (the port taken by another program), how long until
    // the same address is tried again.
    static constexpr std::chrono::milliseconds kRetryInterval{5000};

    HttpServer(LocalAddressSource localAddresses, HandlerFactory makeHandlers, HttpServerConfig config,
               QObject *parent = nullptr);
    ~HttpServer() override;

    // Serves at the first address the source gives. Runs once; when no
    // address is usable it ends without a server.
    QCoro::Task<> startServer();
    // Serves at `address` from now on; empty: serves nowhere. Moving ends
    // every connection on the old address: a request already with its
    // handler finishes there, an upload whose body was still arriving is cut
    // off and leaves nothing behind. A bind that fails is tried again every
    // kRetryInterval while the address stays.
    void serveAt(const QString &address);

    bool isServing() const { return transport_ != nullptr; }
    quint16 port() const;
    // The address asked for last (empty for none), served or not.
    QString address() const { return address_; }

    // The route table, in matching order.
    static http::Router buildRouter(const ApiHandlers &handlers, std::function<QString()> uploadFolder,
                                    http::TransferObserver *uploadObserver = nullptr,
                                    http::BodyGate *uploadGate = nullptr);
    static http::Router buildRouter(const ApiHandlers &handlers, const QString &backupFolder,
                                    http::TransferObserver *uploadObserver = nullptr,
                                    http::BodyGate *uploadGate = nullptr);

signals:
    // A request reached one of the routes: something on the network gets
    // through to this computer.
    void requestArrived();

private:
    class Arrival;
    void _buildRoutes();
    void _listen();
    // Lets go of the retiring transports that wait for nothing any more.
    void retire();

    LocalAddressSource localAddresses_;
    HandlerFactory makeHandlers_;
    HttpServerConfig config_;
    ApiHandlers handlers_;
    // Each handler behind one that tells of the request first; what the router holds.
    std::vector<std::unique_ptr<http::RouteHandler>> arrivals_;
    http::Router router_;
    bool routesBuilt_ = false;
    std::unique_ptr<http::HttpTransport> transport_;
    // Transports of earlier addresses, stopped, until nothing of theirs
    // waits on a disk any more: a stalled network share must not hold up
    // the move to a new address (and the window with it). After the router,
    // which they use to their end.
    std::vector<std::unique_ptr<http::HttpTransport>> retiring_;
    QTimer retirement_;
    QString address_;
    QString lastFailure_;
    QTimer retry_;
};

} // namespace ombrix
