#include "core/api/http_server.h"

#include "core/api/api_placeholder.h"
#include "core/log/xlog.h"

#include <QHostAddress>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("HttpServer");
}

// Tells the server of each request before its handler sees it.
class HttpServer::Arrival : public http::RouteHandler {
public:
    Arrival(HttpServer &server, http::RouteHandler &handler)
        : server_(server)
        , handler_(handler)
    {
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override
    {
        emit server_.requestArrived();
        return handler_.build(std::move(request));
    }

private:
    HttpServer &server_;
    http::RouteHandler &handler_;
};

HttpServer::HttpServer(LocalAddressSource localAddresses, HandlerFactory makeHandlers, HttpServerConfig config,
                       QObject *parent)
    : QObject(parent)
    , localAddresses_(std::move(localAddresses))
    , makeHandlers_(std::move(makeHandlers))
    , config_(std::move(config))
{
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryInterval);
    connect(&retry_, &QTimer::timeout, this, &HttpServer::_listen);
    retirement_.setInterval(std::chrono::milliseconds(200));
    connect(&retirement_, &QTimer::timeout, this, &HttpServer::retire);
}

HttpServer::~HttpServer() = default;

quint16 HttpServer::port() const
{
    return transport_ ? transport_->port() : 0;
}

namespace {

using Slot = std::unique_ptr<http::RouteHandler> ApiHandlers::*;

// One entry per route, in matching order: where its handler is kept, and
// everything the transport needs to know of the route. A route is added here
// and nowhere else. Pairing and the heartbeat must stay open: they are how a
// phone becomes trusted. "/post" only echoes what it was sent. Every other
// route reads or writes the user's photos, so only a paired phone reaches it.
// Only the upload takes a multipart body, and a large one; every other body
// is a small JSON object or form.
struct RouteEntry {
    QString path;
    Slot handler;
    bool pairedOnly;
    http::BodyPolicy body;
    http::MethodRule methods = http::MethodRule::Any;
    // Its file parts stream into the upload folder, watched and gated.
    bool upload = false;
    // A pairing question ends when the phone stops waiting for its answer.
    bool watchesClient = false;
};

const std::vector<RouteEntry> &routeTable()
{
    using http::BodyPolicy;
    using http::MethodRule;
    constexpr bool open = false;
    constexpr bool pairedOnly = true;
    static const std::vector<RouteEntry> table{
        {QStringLiteral("/ping"), &ApiHandlers::ping, open, BodyPolicy::small()},
        {QStringLiteral("/connect"), &ApiHandlers::connect, open, BodyPolicy::small(), MethodRule::Any, false, true},
        {QStringLiteral("/upload"), &ApiHandlers::upload, pairedOnly, BodyPolicy::upload(), MethodRule::Any, true},
        {QStringLiteral("/file"), &ApiHandlers::file, pairedOnly, BodyPolicy::none(), MethodRule::GetOnly},
        {QStringLiteral("/getThumbnailFile"), &ApiHandlers::thumbnailFile, pairedOnly, BodyPolicy::none(),
         MethodRule::GetOnly},
        {QStringLiteral("/post"), &ApiHandlers::post, open, BodyPolicy::small()},
        {QStringLiteral("/assetIdList"), &ApiHandlers::assetIdList, pairedOnly, BodyPolicy::small()},
        {QStringLiteral("/assetInfo"), &ApiHandlers::assetInfo, pairedOnly, BodyPolicy::small()},
        {QStringLiteral("/assetInfos"), &ApiHandlers::albumsNameCountCoverId, pairedOnly, BodyPolicy::small()},
    };
    return table;
}

// What a route whose handler was left out answers: never a null handler in
// the table.
PlaceholderApi &missingHandler()
{
    static PlaceholderApi placeholder;
    return placeholder;
}

// `handlerOf` gives the handler the router keeps for an entry's slot.
http::Router routerFor(const std::function<http::RouteHandler *(Slot)> &handlerOf,
                       const std::function<QString()> &uploadFolder, http::TransferObserver *uploadObserver,
                       http::BodyGate *uploadGate)
{
    http::Router router;
    for (const RouteEntry &entry : routeTable()) {
        http::Route route;
        route.path = entry.path;
        route.methods = entry.methods;
        route.handler = handlerOf(entry.handler);
        route.body = entry.body;
        route.pairedOnly = entry.pairedOnly;
        route.watchesClient = entry.watchesClient;
        if (entry.upload) {
            route.fileFolder = uploadFolder;
            route.transferObserver = uploadObserver;
            route.bodyGate = uploadGate;
        }
        router.add(std::move(route));
    }
    return router;
}

} // namespace

http::Router HttpServer::buildRouter(const ApiHandlers &handlers, const QString &backupFolder,
                                     http::TransferObserver *uploadObserver, http::BodyGate *uploadGate)
{
    return buildRouter(handlers, http::fixedFolder(backupFolder), uploadObserver, uploadGate);
}

http::Router HttpServer::buildRouter(const ApiHandlers &handlers, std::function<QString()> uploadFolder,
                                     http::TransferObserver *uploadObserver, http::BodyGate *uploadGate)
{
    return routerFor(
        [&handlers](Slot slot) -> http::RouteHandler * {
            http::RouteHandler *handler = (handlers.*slot).get();
            return handler ? handler : &missingHandler();
        },
        uploadFolder, uploadObserver, uploadGate);
}

QCoro::Task<> HttpServer::startServer()
{
    if (transport_)
        co_return;
    const QStringList addresses = co_await localAddresses_();
    if (addresses.isEmpty()) {
        XLog::d(QStringLiteral("no local IPv4 address; the server is not started"), kTag);
        co_return;
    }
    serveAt(addresses.first());
}

void HttpServer::serveAt(const QString &address)
{
    if (address == address_ && (transport_ || retry_.isActive()))
        return;
    retry_.stop();
    lastFailure_.clear();
    if (transport_) {
        XLog::d(QStringLiteral("stop server at ") + address_, kTag);
        // Stops at once; its sessions end as soon as no disk call of theirs
        // is pending, which on a stalled share may take minutes.
        transport_->stop();
        retiring_.push_back(std::move(transport_));
        retire();
    }
    address_ = address;
    if (address_.isEmpty()) {
        XLog::d(QStringLiteral("no local IPv4 address; the server is not started"), kTag);
        return;
    }
    XLog::d(QStringLiteral("start server at ") + address_ + QLatin1Char('}'), kTag);
    _listen();
}

void HttpServer::_buildRoutes()
{
    if (routesBuilt_)
        return;
    routesBuilt_ = true;
    handlers_ = makeHandlers_();
    // Every handler behind its Arrival, which the router points at and which
    // lives as long as the router.
    const auto told = [this](Slot slot) -> http::RouteHandler * {
        http::RouteHandler *handler = (handlers_.*slot).get();
        arrivals_.push_back(std::make_unique<Arrival>(*this, handler ? *handler : missingHandler()));
        return arrivals_.back().get();
    };
    const std::function<QString()> folder =
        config_.uploadFolder ? config_.uploadFolder : http::fixedFolder(config_.backupFolder);
    router_ = routerFor(told, folder, config_.uploadObserver, config_.uploadGate);
}

void HttpServer::retire()
{
    std::erase_if(retiring_, [](const std::unique_ptr<http::HttpTransport> &transport) { return transport->retired(); });
    if (retiring_.empty())
        retirement_.stop();
    else if (!retirement_.isActive())
        retirement_.start();
}

void HttpServer::_listen()
{
    if (address_.isEmpty() || transport_)
        return;
    _buildRoutes();
    auto transport = std::make_unique<http::HttpTransport>(router_, config_.limits, config_.access);
    QString error;
    if (!transport->listen(QHostAddress(address_), config_.port, &error)) {
        // Once per address and reason: the retries would fill the log.
        if (error != lastFailure_)
            XLog::d(QStringLiteral("server not started: ") + error, kTag);
        lastFailure_ = error;
        retry_.start();
        return;
    }
    transport_ = std::move(transport);
}

} // namespace ombrix
