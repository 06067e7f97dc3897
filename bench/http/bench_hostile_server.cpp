// The real route table with the real heartbeat, echo and upload routes (over
// a store of its own), behind the transport, on 127.0.0.1 and an ephemeral
// port printed on its first output line. Only 127.0.0.3 is a paired phone;
// every other address is a stranger. Ends by itself after --lifetime seconds.

#include "core/api/api_ping.h"
#include "core/api/api_placeholder.h"
#include "core/api/api_post.h"
#include "core/api/api_upload.h"
#include "core/api/http_server.h"
#include "core/database/my_database.h"
#include "core/http/http_transport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace ombrix;

namespace {

class OnePairedPhone : public http::AccessPolicy {
public:
    bool admits(const QHostAddress &peer, const QString &) const override { return isTrusted(peer); }
    bool isTrusted(const QHostAddress &peer) const override { return peer == phone_; }

private:
    QHostAddress phone_{QStringLiteral("127.0.0.3")};
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("root"), QStringLiteral("Folder for the uploads and the store."), QStringLiteral("dir")});
    options.addOption({QStringLiteral("lifetime"), QStringLiteral("Seconds before the server ends by itself."),
                       QStringLiteral("seconds"), QStringLiteral("600")});
    options.process(app);
    const QString root = QDir(options.value(QStringLiteral("root"))).absolutePath();
    if (!options.isSet(QStringLiteral("root")) || !QFileInfo(root).isDir()) {
        std::fprintf(stderr, "bench_hostile_server: --root must name a folder\n");
        return 2;
    }
    const QString uploads = root + QStringLiteral("/uploads");
    QDir().mkpath(uploads);

    database::MyDataBase database(root + QStringLiteral("/store"));
    ApiHandlers handlers;
    handlers.ping = std::make_unique<PingApi>();
    handlers.post = std::make_unique<PostApi>();
    handlers.upload = std::make_unique<UploadApi>(uploads, database);
    for (auto *slot : {&handlers.connect, &handlers.file, &handlers.thumbnailFile, &handlers.assetIdList,
                       &handlers.assetInfo, &handlers.albumsNameCountCoverId})
        *slot = std::make_unique<PlaceholderApi>();
    const http::Router router = HttpServer::buildRouter(handlers, uploads);
    OnePairedPhone access;
    http::HttpTransport transport(router, {}, &access);
    QString error;
    if (!transport.listen(QHostAddress::LocalHost, 0, &error)) {
        std::fprintf(stderr, "bench_hostile_server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%u\n", unsigned(transport.port()));
    std::fflush(stdout);
    QTimer::singleShot(options.value(QStringLiteral("lifetime")).toInt() * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
