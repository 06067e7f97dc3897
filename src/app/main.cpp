#include "core/album/service_album.h"
#include "core/api/api_albums_name_count_cover_id.h"
#include "core/api/api_asset_id_list.h"
#include "core/api/api_asset_info.h"
#include "core/api/api_file.h"
#include "core/api/api_connect.h"
#include "core/api/api_ping.h"
#include "core/api/api_post.h"
#include "core/api/api_thumbnail.h"
#include "core/api/api_upload.h"
#include "core/api/upload_space_gate.h"
#include "core/api/http_server.h"
#include "core/api/paired_devices.h"
#include "core/api/phone_address_book.h"
#include "core/api/pairing_pause.h"
#include "ui/app/my_app.h"
#include "core/common/dependency_container.h"
#include "core/connection/backup_activity.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/connection_manager.h"
#include "core/connection/trusted_peers.h"
#include "core/database/my_database.h"
#include "ui/dialog/dialog_utils.h"
#include "ui/desktop/app_icon.h"
#include "ui/desktop/autostart_entry.h"
#include "ui/desktop/app_id.h"
#include "ui/desktop/launch_options.h"
#include "ui/desktop/single_instance.h"
#include "core/discovery/broadcast_service.h"
#include "core/identity/device_info_utils.h"
#include "core/identity/system_device_info_backend.h"
#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"
#include "core/platform/backup_folder_opener.h"
#include "ui/platform/desktop_uri_opener.h"
#include "core/platform/user_folders.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"
#include "ui/tray/backup_notices.h"
#include "ui/tray/close_to_tray.h"
#include "ui/tray/start_at_login_action.h"
#include "ui/tray/tray_icon.h"
#include "ui/window/main_window.h"
#include "ui/window/qt_window_controller.h"

#include <QApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>

using namespace ombrix;

namespace {

// Not awaited by anyone: the window carries on whether or not the store loads.
QCoro::Task<> loadPreferencesThenApplyLocale(BackupLocation &location)
{
    StorageUtils &storage = StorageUtils::instance();
    try {
        co_await storage.init();
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("preference store not loaded: ") + QString::fromUtf8(error.what()),
                QStringLiteral("main"));
        // Uploads must not wait for ever on a choice nobody can read.
        location.loadDefaults();
        co_return;
    }
    location.load(storage);
    LanguageUtils::instance().refreshLocale();
}

// Whether the chosen backup folder is there is asked on a worker: a dead
// network share can stall whoever asks.
void showFolderAvailability(const BackupLocation &location, BackupActivity &activity)
{
    QtConcurrent::run([&location] { return location.available(); }).then(&activity, [&activity](bool available) {
        activity.setBackupFolderMissing(!available);
    });
}

// What the routes are made with: the folder uploads land in, where each
// committed upload is reported, and the pairing and heartbeat collaborators.
struct RouteParts {
    const BackupLocation &location;
    BackupActivity &activity;
    PairedDevices &devices;
    ConfirmationPrompt &prompt;
    TrustedPeers &peers;
    PairingPause &pause;
};

// Which phone an upload came from: the one whose trust its address holds, by
// the name the side bar shows. Empty texts when that is not known any more.
std::pair<QString, QString> uploadingPhone(const TrustedPeers &peers, const QHostAddress &peer)
{
    const std::optional<QString> uuid = peers.phoneAt(peer);
    if (!uuid)
        return {};
    QString name;
    for (const ConnectedDevice &device : DependencyContainer::instance().find<SharedConnectData>()->connectedDevices())
        if (device.uuid == *uuid)
            name = device.name;
    return {*uuid, name};
}

ApiHandlers makeApiHandlers(const RouteParts &parts)
{
    AlbumService &albums = AlbumService::instance();
    ConnectionManager &monitor = ConnectionManager::instance();
    ApiHandlers handlers;
    handlers.ping =
        std::make_unique<PingApi>([&monitor](const std::optional<QString> &uuid) { monitor.onHeartbeatReceived(uuid); },
                                  &parts.devices, &parts.peers);
    handlers.connect = std::make_unique<ConnectApi>(parts.devices, parts.prompt, monitor, parts.peers, parts.pause);
    handlers.upload = std::make_unique<UploadApi>(
        parts.location, database::MyDataBase::instance(),
        [&activity = parts.activity, &peers = parts.peers](const QString &savedPath, const QHostAddress &peer) {
            const auto [uuid, name] = uploadingPhone(peers, peer);
            activity.uploadCommitted(savedPath, uuid, name);
        });
    handlers.post = std::make_unique<PostApi>();
    handlers.assetIdList = std::make_unique<AssetIdListApi>(albums);
    handlers.assetInfo = std::make_unique<AssetInfoApi>(albums);
    handlers.albumsNameCountCoverId = std::make_unique<AlbumsNameCountCoverIdApi>(albums);
    handlers.file = std::make_unique<FileApi>(albums);
    handlers.thumbnailFile = std::make_unique<ThumbnailFileApi>(albums);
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

    // Without a documents folder nothing is stored, served or kept: never the
    // root of the file system instead.
    const std::optional<QString> documents = UserFolders::documents();
    const QString backupFolder = documents ? UserFolders::backupFolder(*documents) : QString();
    const QString thumbnailsFolder = documents ? UserFolders::thumbnailsFolder(*documents) : QString();

    StorageUtils storage(documents);
    StorageUtils::setInstance(&storage);
    // The folder the user chose is known once the preferences are read;
    // until then no upload has a folder (there is none without documents).
    BackupLocation location(backupFolder, thumbnailsFolder, documents.has_value());
    LanguageUtils language(storage);
    LanguageUtils::setInstance(&language);

    // Opened by the first request that needs it, not here.
    database::MyDataBase database;
    database::MyDataBase::setInstance(&database);
    // Every folder that has been the backup folder, each served only while
    // its marker says it is the one the photos went to.
    AlbumService albums(database, {QString(), thumbnailsFolder, [&location] { return location.knownFolders(); },
                                   [&location](const QString &folder) { return location.isAvailable(folder); }});
    AlbumService::setInstance(&albums);
    StoredPairedDevices pairedDevices(database);

    // Trusts nobody until a phone pairs or a paired phone pings in this run;
    // the addresses phones spoke from lately keep priority across runs.
    TrustedPeers trustedPeers;
    PhoneAddressBook phoneAddresses(database, trustedPeers);
    ConnectionManager connectionManager(DependencyContainer::instance(), ConnectionManager::kHeartbeatTimeout,
                                        &trustedPeers);
    ConnectionManager::setInstance(&connectionManager);

    DeviceInfoUtils deviceInfo(makeSystemDeviceInfoBackend());
    DeviceInfoUtils::setInstance(&deviceInfo);
    BroadcastService broadcast(deviceInfo);
    BroadcastService::setInstance(&broadcast);
    // Kept in the container, which outlives the server that reports to it.
    auto activity = std::make_shared<BackupActivity>();
    DependencyContainer::instance().put(activity);
    // Shown in the window, which can end it early.
    auto pairingPause = std::make_shared<PairingPause>();
    DependencyContainer::instance().put(pairingPause);
    HttpServerConfig serverConfig;
    serverConfig.uploadObserver = activity.get();
    // A full disk, or a chosen folder that is not there, is found before an
    // upload's body is read, and shown in the window.
    const auto showAvailability = [&location, activity = activity.get()] {
        showFolderAvailability(location, *activity);
    };
    UploadSpaceGate spaceGate([&location] { return location.uploadFolder(); }, activity.get(),
                              [activity = activity.get()](bool full) { activity->setBackupFolderFull(full); },
                              [showAvailability](bool) { showAvailability(); });
    serverConfig.uploadGate = &spaceGate;
    // Uploads stream into the backup folder itself so that finishing one is a rename.
    serverConfig.uploadFolder = [&location] { return location.uploadFolder().value_or(QString()); };
    // A drive plugged back in shows without waiting for the next upload.
    QObject::connect(&location, &BackupLocation::changed, activity.get(), showAvailability);
    QTimer folderWatch;
    folderWatch.setInterval(std::chrono::seconds(10));
    QObject::connect(&folderWatch, &QTimer::timeout, activity.get(), showAvailability);
    folderWatch.start();
    serverConfig.access = &trustedPeers;
    // The dialog needs the window, which exists only further down; the
    // handlers are made when the server starts, after the first frame.
    std::unique_ptr<DialogUtils> dialogs;
    // Where there is a tray, a request to pair is also a notice while the
    // window is hidden; `prompt` is the question the pairing route asks.
    std::unique_ptr<TrayNotifier> notifier;
    std::unique_ptr<BackupNotices> notices;
    std::unique_ptr<NoticedPrompt> noticedPrompt;
    ConfirmationPrompt *prompt = nullptr;
    HttpServer server(
        [&deviceInfo] { return deviceInfo.getLocalAddressList(); },
        [&] {
            return makeApiHandlers({location, *activity, pairedDevices, *prompt, trustedPeers, *pairingPause});
        },
        std::move(serverConfig));
    HttpServer::setInstance(&server);

    StartupTasks tasks;
    tasks.storage = [&location] { loadPreferencesThenApplyLocale(location); };
    // Neither is awaited: each runs until its first wait, then both go on
    // interleaved with the window.
    tasks.services = [&phoneAddresses] {
        phoneAddresses.restore();
        BroadcastService::instance().startBroadcastService();
        HttpServer::instance().startServer();
    };

    DesktopUriOpener uriOpener;
    BackupFolderOpener folderOpener(&UserFolders::documents, uriOpener, [&location] {
        return location.current() == location.defaultFolder() ? QString() : location.current();
    });
    // The title strip is built with the root and needs the controller; the
    // controller needs the root: attached once both exist, before showing.
    QtWindowController window;
    MyApp root(language, DependencyContainer::instance(), std::move(tasks),
               {&window, &folderOpener, &uriOpener, &location, &storage});
    window.attach(root);
    dialogs = std::make_unique<DialogUtils>(language, root);
    prompt = dialogs.get();
    QObject::connect(&singleInstance, &SingleInstance::showRequested, &root,
                     [&root] { MainWindow::bringToFront(root); });
    // Where there is a tray, closing the window hides it and uploads keep
    // arriving, and a start at login may stay hidden in it.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    MainWindow::showWhenReady(window, launch.startHidden(trayAvailable));

    CloseToTray closing(root, trayAvailable);
    AutostartEntry autostart(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation),
                             QCoreApplication::applicationFilePath());
    std::unique_ptr<TrayIcon> tray;
    if (trayAvailable) {
        TrayIcon::Actions actions;
        actions.showWindow = [&root] { MainWindow::bringToFront(root); };
        actions.openBackupFolder = [&folderOpener] { folderOpener.openFinder(); };
        actions.quit = [&closing] { closing.quit(); };
        // The home page registered the connection state while the root was built.
        tray = std::make_unique<TrayIcon>(language, *DependencyContainer::instance().find<SharedConnectData>(),
                                          std::move(actions));
        auto *startAtLogin = new StartAtLoginAction(autostart, language, &tray->menu());
        startAtLogin->followMenu(tray->menu());
        tray->addEntry(startAtLogin);
        tray->show();

        notifier = std::make_unique<TrayNotifier>(tray->icon());
        notices =
            std::make_unique<BackupNotices>(*activity, language, *notifier, [&root] { return !root.isVisible(); });
        noticedPrompt = std::make_unique<NoticedPrompt>(*dialogs, *notices);
        prompt = noticedPrompt.get();
    }

    return QApplication::exec();
}
