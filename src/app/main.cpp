#include "album/service_album.h"
#include "api/api_albums_name_count_cover_id.h"
#include "api/api_asset_id_list.h"
#include "api/api_asset_info.h"
#include "api/api_ping.h"
#include "api/api_placeholder.h"
#include "api/api_post.h"
#include "api/http_server.h"
#include "app/my_app.h"
#include "common/dependency_container.h"
#include "database/my_database.h"
#include "desktop/app_icon.h"
#include "desktop/app_id.h"
#include "desktop/launch_options.h"
#include "desktop/single_instance.h"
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

ApiHandlers makeApiHandlers()
{
    AlbumService &albums = AlbumService::instance();
    ApiHandlers handlers;
    handlers.ping = std::make_unique<PingApi>();
    handlers.post = std::make_unique<PostApi>();
    handlers.assetIdList = std::make_unique<AssetIdListApi>(albums);
    handlers.assetInfo = std::make_unique<AssetInfoApi>(albums);
    handlers.albumsNameCountCoverId = std::make_unique<AlbumsNameCountCoverIdApi>(albums);
    for (auto *route : {&handlers.connect, &handlers.upload, &handlers.file, &handlers.thumbnailFile})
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
    // Ties the window to the installed desktop entry (the Wayland app id) and
    // gives the window the theme's icon.
    QGuiApplication::setDesktopFileName(appId());
    QApplication::setWindowIcon(appIcon());
    const LaunchOptions launch = LaunchOptions::parse(QApplication::arguments());

    // A second start only brings the running window forward: it must not
    // reach the server's port or the announcer.
    SingleInstance singleInstance(SingleInstance::defaultServerName());
    if (!singleInstance.claim())
        return 0;

    StorageUtils storage(UserFolders::documents());
    StorageUtils::setInstance(&storage);
    LanguageUtils language(storage);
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
    // Uploads stream into the backup folder itself so that finishing one is a rename.
    serverConfig.backupFolder = UserFolders::backupFolder(UserFolders::documents().value_or(QString()));
    HttpServer server([&deviceInfo] { return deviceInfo.getLocalAddressList(); }, makeApiHandlers,
                      std::move(serverConfig));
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
    QObject::connect(&singleInstance, &SingleInstance::showRequested, &root, [&window] { window.bringToFront(); });
    // No tray icon can bring a hidden window back, so every start shows it.
    MainWindow::showWhenReady(window, launch.startHidden(/*trayIconShown=*/false));

    return QApplication::exec();
}
