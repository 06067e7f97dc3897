#include "core/api/http_server.h"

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

http::Router HttpServer::buildRouter(const ApiHandlers &handlers, const QString &backupFolder,
                                     http::TransferObserver *uploadObserver, http::BodyGate *uploadGate)
{
    return buildRouter(
        handlers, [backupFolder] { return backupFolder; }, uploadObserver, uploadGate);
}

http::Router HttpServer::buildRouter(const ApiHandlers &handlers, std::function<QString()> uploadFolder,
                                     http::TransferObserver *uploadObserver, http::BodyGate *uploadGate)
{
    using http::MethodRule;
    // Pairing and the heartbeat must stay open: they are how a phone becomes
    // trusted. "/post" only echoes what it was sent. Every other route reads or
    // writes the user's photos, so only a paired phone reaches it. Only the
    // upload takes a multipart body, and a large one; every other body is a
    // small JSON object or form (BodyPolicy::small, the default).
    using http::BodyPolicy;
    constexpr bool open = false;
    constexpr bool pairedOnly = true;
    const auto route = [](QString path, http::RouteHandler *handler, bool onlyPaired, BodyPolicy body) {
        http::Route entry;
        entry.path = std::move(path);
        entry.handler = handler;
        entry.pairedOnly = onlyPaired;
        entry.body = body;
        return entry;
    };
    http::Route upload = route(QStringLiteral("/upload"), handlers.upload.get(), pairedOnly, BodyPolicy::upload());
    upload.fileFolder = std::move(uploadFolder);
    upload.transferObserver = uploadObserver;
    upload.bodyGate = uploadGate;
    http::Route file = route(QStringLiteral("/file"), handlers.file.get(), pairedOnly, BodyPolicy::none());
    file.methods = MethodRule::GetOnly;
    http::Route thumbnail =
        route(QStringLiteral("/getThumbnailFile"), handlers.thumbnailFile.get(), pairedOnly, BodyPolicy::none());
    thumbnail.methods = MethodRule::GetOnly;

    http::Router router;
    router.add(route(QStringLiteral("/ping"), handlers.ping.get(), open, BodyPolicy::small()));
    // A pairing question ends when the phone stops waiting for its answer.
    http::Route pairing = route(QStringLiteral("/connect"), handlers.connect.get(), open, BodyPolicy::small());
    pairing.watchesClient = true;
    router.add(std::move(pairing));
    router.add(std::move(upload));
    router.add(std::move(file));
    router.add(std::move(thumbnail));
    router.add(route(QStringLiteral("/post"), handlers.post.get(), open, BodyPolicy::small()));
    router.add(route(QStringLiteral("/assetIdList"), handlers.assetIdList.get(), pairedOnly, BodyPolicy::small()));
    router.add(route(QStringLiteral("/assetInfo"), handlers.assetInfo.get(), pairedOnly, BodyPolicy::small()));
    router.add(
        route(QStringLiteral("/assetInfos"), handlers.albumsNameCountCoverId.get(), pairedOnly, BodyPolicy::small()));
    return router;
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
    // The same table with every handler behind its Arrival; a slot left
    // empty stays empty.
    ApiHandlers told;
    const auto tell = [this](const std::unique_ptr<http::RouteHandler> &handler,
                             std::unique_ptr<http::RouteHandler> &slot) {
        if (handler)
            slot = std::make_unique<Arrival>(*this, *handler);
    };
    tell(handlers_.ping, told.ping);
    tell(handlers_.connect, told.connect);
    tell(handlers_.upload, told.upload);
    tell(handlers_.file, told.file);
    tell(handlers_.thumbnailFile, told.thumbnailFile);
    tell(handlers_.post, told.post);
    tell(handlers_.assetIdList, told.assetIdList);
    tell(handlers_.assetInfo, told.assetInfo);
    tell(handlers_.albumsNameCountCoverId, told.albumsNameCountCoverId);
    router_ = config_.uploadFolder
                  ? buildRouter(told, config_.uploadFolder, config_.uploadObserver, config_.uploadGate)
                  : buildRouter(told, config_.backupFolder, config_.uploadObserver, config_.uploadGate);
    // The router keeps plain pointers: the Arrivals must live as long as it.
    for (auto *slot : {&told.ping, &told.connect, &told.upload, &told.file, &told.thumbnailFile, &told.post,
                       &told.assetIdList, &told.assetInfo, &told.albumsNameCountCoverId})
        if (*slot)
            arrivals_.push_back(std::move(*slot));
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
