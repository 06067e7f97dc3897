#include "core/api/http_server.h"

#include "core/log/xlog.h"

#include <QHostAddress>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("HttpServer");
}

HttpServer::HttpServer(LocalAddressSource localAddresses, HandlerFactory makeHandlers, HttpServerConfig config)
    : localAddresses_(std::move(localAddresses))
    , makeHandlers_(std::move(makeHandlers))
    , config_(std::move(config))
{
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
    router.add(route(QStringLiteral("/connect"), handlers.connect.get(), open, BodyPolicy::small()));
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
    const QString address = addresses.first();
    XLog::d(QStringLiteral("start server at ") + address + QLatin1Char('}'), kTag);

    handlers_ = makeHandlers_();
    router_ = config_.uploadFolder
                  ? buildRouter(handlers_, config_.uploadFolder, config_.uploadObserver, config_.uploadGate)
                  : buildRouter(handlers_, config_.backupFolder, config_.uploadObserver, config_.uploadGate);
    auto transport = std::make_unique<http::HttpTransport>(router_, config_.limits, config_.access);
    QString error;
    if (!transport->listen(QHostAddress(address), config_.port, &error)) {
        XLog::d(QStringLiteral("server not started: ") + error, kTag);
        co_return;
    }
    transport_ = std::move(transport);
}

} // namespace ombrix
