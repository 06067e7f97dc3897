#include "album/service_album.h"
#include "api/api_albums_name_count_cover_id.h"
#include "api/api_asset_id_list.h"
#include "api/api_asset_info.h"
#include "api/api_ping.h"
#include "api/api_placeholder.h"
#include "api/api_post.h"
#include "api/api_upload.h"
#include "api/http_server.h"
#include "app/my_app.h"
#include "common/dependency_container.h"
#include "database/my_database.h"
#include "discovery/broadcast_service.h"
#include "identity/device_info_utils.h"
#include "identity/system_device_info_backend.h"
#include "i18n/language_utils.h"
#include "log/xlog.h"
#include "platform/user_folders.h"
#include "storage/storage_utils.h"
#include "window/main_window.h"
#include "window/qt_window_controller.h"

#include <QApplication>

#include <exception>

using namespace ombrix;

namespace {

// Not awaited by anyone: the window carries on whether or not the store loads.
QCoro::Task<> loadPreferencesThenApplyLocale()
{
    StorageUtils &storage = StorageUtils::instance();
    try {
        co_await storage.init();
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("preference store not loaded: ") + QString::fromUtf8(error.what()),
                QStringLiteral("main"));
        co_return;
    }
    LanguageUtils::instance().refreshLocale();
}

ApiHandlers makeApiHandlers(const QString &backupFolder)
{
    AlbumService &albums = AlbumService::instance();
    ApiHandlers handlers;
    handlers.ping = std::make_unique<PingApi>();
    handlers.upload = std::make_unique<UploadApi>(backupFolder, database::MyDataBase::instance());
    handlers.post = std::make_unique<PostApi>();
    handlers.assetIdList = std::make_unique<AssetIdListApi>(albums);
    handlers.assetInfo = std::make_unique<AssetInfoApi>(albums);
    handlers.albumsNameCountCoverId = std::make_unique<AlbumsNameCountCoverIdApi>(albums);
    for (auto *route : {&handlers.connect, &handlers.file, &handlers.thumbnailFile})
        *route = std::make_unique<PlaceholderApi>();
    return handlers;
}

} // namespace

int main(int argc, char **argv)
{
    // Diagnostic lines are already complete ("[H:M:S] [Tag] message"); only
    // warnings and worse get their category in front.
    qSetMessagePattern(QStringLiteral("%{if-debug}%{message}%{endif}%{if-info}%{message}%{endif}"
                                      "%{if-warning}%{category}: %{message}%{endif}"
                                      "%{if-critical}%{category}: %{message}%{endif}"
                                      "%{if-fatal}%{category}: %{message}%{endif}"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Desktop"));

    StorageUtils storage;
    StorageUtils::setInstance(&storage);
    LanguageUtils language;
    LanguageUtils::setInstance(&language);

    // Opened by the first request that needs it, not here.
    database::MyDataBase database;
    database::MyDataBase::setInstance(&database);
    AlbumService albums(database);
    AlbumService::setInstance(&albums);

    DeviceInfoUtils deviceInfo(makeSystemDeviceInfoBackend());
    DeviceInfoUtils::setInstance(&deviceInfo);
    BroadcastService broadcast(deviceInfo);
    BroadcastService::setInstance(&broadcast);
    HttpServerConfig serverConfig;
    // Uploads stream into the backup folder itself so that finishing one is a
    // rename. Without a documents folder there is none, and uploads fail
    // rather than land at the root of the file system.
    const auto documents = UserFolders::documents();
    const QString backupFolder = documents ? UserFolders::backupFolder(*documents) : QString();
    serverConfig.backupFolder = backupFolder;
    HttpServer server([&deviceInfo] { return deviceInfo.getLocalAddressList(); },
                      [backupFolder] { return makeApiHandlers(backupFolder); }, std::move(serverConfig));
    HttpServer::setInstance(&server);

    StartupTasks tasks;
    tasks.storage = [] { loadPreferencesThenApplyLocale(); };
    // Neither is awaited: each runs until its first wait, then both go on
    // interleaved with the window.
    tasks.services = [] {
        BroadcastService::instance().startBroadcastService();
        HttpServer::instance().startServer();
    };

    MyApp root(language, DependencyContainer::instance(), std::move(tasks));
    QtWindowController window(root);
    MainWindow::showWhenReady(window);

    return QApplication::exec();
}
