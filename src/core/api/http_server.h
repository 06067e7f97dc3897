#pragma once

#include "core/common/process_instance.h"
#include "core/http/http_transport.h"
#include "core/http/route_handler.h"
#include "core/http/router.h"
#include "core/http/transfer_observer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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

// Starts the phone API on the desktop's first local IPv4 address.
class HttpServer : public ProcessInstance<HttpServer> {
public:
    using LocalAddressSource = std::function<QCoro::Task<QStringList>()>;
    using HandlerFactory = std::function<ApiHandlers()>;

    HttpServer(LocalAddressSource localAddresses, HandlerFactory makeHandlers, HttpServerConfig config);
    ~HttpServer();

    // Runs once; when no address is usable or the port cannot be bound, it
    // ends without a server and the rest of the program carries on.
    QCoro::Task<> startServer();

    bool isServing() const { return transport_ != nullptr; }
    quint16 port() const;

    // The route table, in matching order.
    static http::Router buildRouter(const ApiHandlers &handlers, std::function<QString()> uploadFolder,
                                    http::TransferObserver *uploadObserver = nullptr,
                                    http::BodyGate *uploadGate = nullptr);
    static http::Router buildRouter(const ApiHandlers &handlers, const QString &backupFolder,
                                    http::TransferObserver *uploadObserver = nullptr,
                                    http::BodyGate *uploadGate = nullptr);

private:
    LocalAddressSource localAddresses_;
    HandlerFactory makeHandlers_;
    HttpServerConfig config_;
    ApiHandlers handlers_;
    http::Router router_;
    std::unique_ptr<http::HttpTransport> transport_;
};

} // namespace ombrix
