// The real route table behind the transport, with the real heartbeat,
// pairing, echo and upload routes over a store of its own, the real trusted
// peers and connection monitor, on an address of the network sandbox and an
// ephemeral port printed on its first output line. The store knows the
// paired phone and the lapsed phones of hostile_plan.h; the lapsed phones'
// addresses are given priority as if an earlier run had heard them an hour
// ago. A new phone asking to pair is allowed at once. Ends by itself after
// --lifetime seconds.

#include "hostile_plan.h"

#include "core/api/api_connect.h"
#include "core/pairing/pairing_pause.h"
#include "core/api/api_ping.h"
#include "core/api/api_placeholder.h"
#include "core/api/api_post.h"
#include "core/api/api_upload.h"
#include "core/api/http_server.h"
#include "core/pairing/paired_devices.h"
#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "core/database/my_database.h"
#include "core/http/http_transport.h"
#include "core/platform/confirmation_prompt.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace ombrix;
using namespace std::chrono_literals;

namespace {

class AllowEveryone : public ConfirmationPrompt {
public:
    QCoro::Task<bool> showConnectConfirmDialog(QString, QString, const PromptWithdrawal &) override { co_return true; }
};

QCoro::Task<> pairPhones(PairedDevices &devices)
{
    std::vector<database::Device> phones(1);
    phones[0].deviceName = QStringLiteral("Bench phone");
    phones[0].deviceUuid = QString::fromLatin1(hostile::kPhoneUuid);
    for (int i = 0; i < hostile::kLapsedPhones; ++i) {
        database::Device lapsed;
        lapsed.deviceName = QStringLiteral("Lapsed phone");
        lapsed.deviceUuid = QString::fromStdString(hostile::lapsedUuid(i));
        phones.push_back(lapsed);
    }
    for (database::Device &phone : phones)
        co_await devices.insert(std::move(phone));
}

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
    StoredPairedDevices devices(database);
    QCoro::waitFor(pairPhones(devices));
    TrustedPeers peers;
    for (int i = 0; i < hostile::kLapsedPhones; ++i)
        peers.restore(QString::fromStdString(hostile::lapsedUuid(i)),
                      QHostAddress(QString::fromStdString(hostile::lapsedAddress(i))), 1h);
    SharedConnectData connected;
    ConnectionManager monitor(connected, ConnectionManager::kHeartbeatTimeout, &peers);
    AllowEveryone prompt;
    PairingPause pause;

    ApiHandlers handlers;
    handlers.ping = std::make_unique<PingApi>(
        [&monitor](const std::optional<QString> &uuid) { monitor.onHeartbeatReceived(uuid); }, &devices, &peers);
    handlers.connect = std::make_unique<ConnectApi>(devices, prompt, monitor, peers, pause);
    handlers.post = std::make_unique<PostApi>();
    handlers.upload = std::make_unique<UploadApi>(uploads, database);
    for (auto *slot : {&handlers.file, &handlers.thumbnailFile, &handlers.assetIdList, &handlers.assetInfo,
                       &handlers.albumsNameCountCoverId})
        *slot = std::make_unique<PlaceholderApi>();
    const http::Router router = HttpServer::buildRouter(handlers, uploads);
    http::HttpTransport transport(router, {}, &peers);
    QString error;
    if (!transport.listen(QHostAddress(QString::fromStdString(hostile::kServer)), 0, &error)) {
        std::fprintf(stderr, "bench_hostile_server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%u\n", unsigned(transport.port()));
    std::fflush(stdout);
    QTimer::singleShot(options.value(QStringLiteral("lifetime")).toInt() * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
