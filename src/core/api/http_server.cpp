#include "api/http_server.h"

#include "log/xlog.h"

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
                                     http::TransferObserver *uploadObserver)
{
    using http::MethodRule;
    // Pairing and the heartbeat must stay open: they are how a phone becomes
    // trusted. "/post" only echoes what it was sent. Every other route reads or
    // writes the user's photos, so only a paired phone reaches it.
    constexpr bool open = false;
    constexpr bool pairedOnly = true;
    http::Router router;
    router.add({QStringLiteral("/ping"), MethodRule::Any, handlers.ping.get(), {}, open});
    router.add({QStringLiteral("/connect"), MethodRule::Any, handlers.connect.get(), {}, open});
    router.add({QStringLiteral("/upload"), MethodRule::Any, handlers.upload.get(), backupFolder, pairedOnly,
                uploadObserver});
    router.add({QStringLiteral("/file"), MethodRule::GetOnly, handlers.file.get(), {}, pairedOnly});
    router.add(
        {QStringLiteral("/getThumbnailFile"), MethodRule::GetOnly, handlers.thumbnailFile.get(), {}, pairedOnly});
    router.add({QStringLiteral("/post"), MethodRule::Any, handlers.post.get(), {}, open});
    router.add({QStringLiteral("/assetIdList"), MethodRule::Any, handlers.assetIdList.get(), {}, pairedOnly});
    router.add({QStringLiteral("/assetInfo"), MethodRule::Any, handlers.assetInfo.get(), {}, pairedOnly});
    router.add({QStringLiteral("/assetInfos"), MethodRule::Any, handlers.albumsNameCountCoverId.get(), {}, pairedOnly});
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
    router_ = buildRouter(handlers_, config_.backupFolder, config_.uploadObserver);
    auto transport = std::make_unique<http::HttpTransport>(router_, config_.limits, config_.access);
    QString error;
    if (!transport->listen(QHostAddress(address), config_.port, &error)) {
        XLog::d(QStringLiteral("server not started: ") + error, kTag);
        co_return;
    }
    transport_ = std::move(transport);
}

} // namespace ombrix
