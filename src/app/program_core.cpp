#include "app/program_core.h"

#include "app/route_handlers.h"
#include "core/identity/system_device_info_backend.h"
#include "core/log/xlog.h"
#include "core/platform/user_folders.h"

#include <QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace ombrix {

namespace {

// Not awaited by anyone: the window carries on whether or not the store loads.
QCoro::Task<> loadPreferencesThenApplyLocale(StorageUtils &storage, LanguageUtils &language, BackupLocation &location)
{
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
    language.refreshLocale();
}

} // namespace

ProgramCore::ProgramCore(std::optional<QString> documentsFolder)
    : documents(std::move(documentsFolder))
    , backupFolder(documents ? UserFolders::backupFolder(*documents) : QString())
    , thumbnailsFolder(documents ? UserFolders::thumbnailsFolder(*documents) : QString())
    , storage(documents)
    , location(backupFolder, thumbnailsFolder, documents.has_value())
    , language(storage)
    , catalogue(database)
    // Every folder that has been the backup folder, each served only while
    // its marker says it is the one the photos went to.
    , storedFiles(database, {QString(), [this] { return location.knownFolders(); },
                             [this](const QString &folder) { return location.markAndCheckFolder(folder); }})
    , thumbnails(storedFiles, thumbnailsFolder)
    , pairedDevices(database)
    , phoneAddresses(database, trustedPeers)
    , connectionManager(state.connected, ConnectionManager::kHeartbeatTimeout, &trustedPeers)
    , pairedPhones(database, trustedPeers, state.connected, &state.activity)
    , deviceInfo(makeSystemDeviceInfoBackend())
    , broadcast(deviceInfo)
    , addressWatch([this] { return deviceInfo.getLocalAddressList(); })
    , spaceGate([this] { return location.markUploadFolder(); }, &state.activity,
                [this](bool full) { showFolderFull(full); }, [this](bool) { showFolderAvailability(); })
    , checker([this] { return database.checkRecords(); },
              {[this] { return location.knownFolders(); },
               [this](const QString &folder) { return location.markAndCheckFolder(folder); }},
              [this] { return transfers.running(); })
{
    QObject::connect(&location, &BackupLocation::changed, &state.activity, [this] { showFolderAvailability(); });
    folderWatch.setInterval(std::chrono::seconds(10));
    QObject::connect(&folderWatch, &QTimer::timeout, &state.activity, [this] { showFolderAvailability(); });
    folderWatch.start();

    QObject::connect(&state.activity, &BackupActivity::changed, &checker,
                     [this] { transfers.setUploads(int(state.activity.uploads().size())); });
    summaryAfterUploads.setSingleShot(true);
    summaryAfterUploads.setInterval(std::chrono::seconds(5));
    QObject::connect(&summaryAfterUploads, &QTimer::timeout, &checker, [this] { checker.refreshSummary(); });
    QObject::connect(&state.activity, &BackupActivity::committed, &checker, [this] {
        if (!summaryAfterUploads.isActive())
            summaryAfterUploads.start();
    });

    // Forgotten everywhere: the side bar, and the addresses kept for priority.
    QObject::connect(&pairedPhones, &PairedPhones::forgotten, &connectionManager, [this](const QString &uuid) {
        connectionManager.onDeviceForgotten(uuid);
        phoneAddresses.forget(uuid);
    });

    // The server first: by the time a phone hears the new address, it answers there.
    QObject::connect(&addressWatch, &LocalAddressWatch::addressChanged, &broadcast, [this](const QString &address) {
        if (server)
            server->serveAt(address);
        broadcast.announceAt(address);
    });
}

ProgramCore::~ProgramCore() = default;

// Whether the chosen backup folder is there is asked on a worker: a dead
// network share can stall whoever asks.
void ProgramCore::showFolderAvailability()
{
    QtConcurrent::run([&location = location] {
        return location.markAndCheckAvailability();
    }).then(&state.activity, [&activity = state.activity](const FolderAvailability &folder) {
        activity.setBackupFolderState(folder);
    });
}

// The free space is told with "full", asked on a worker like the folder.
void ProgramCore::showFolderFull(bool full)
{
    folderFull_ = full;
    if (!full) {
        state.activity.setBackupFolderFull(false);
        return;
    }
    QtConcurrent::run([folder = location.current()] {
        return UploadSpaceGate::systemFreeSpace(folder);
    }).then(&state.activity, [this](std::optional<std::uint64_t> free) {
        // Room again meanwhile: the answer is stale.
        if (!folderFull_)
            return;
        state.activity.setFreeBytes(free);
        state.activity.setBackupFolderFull(true);
    });
}

// Not awaited: the first pass runs on a thread of its own once the store is
// open, and nothing waits for it.
QCoro::Task<> ProgramCore::startChecks()
{
    try {
        co_await database.database();
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("backup not checked: the store did not open: ") + QString::fromUtf8(error.what()),
                QStringLiteral("main"));
        co_return;
    }
    // The backup folders are known once the preferences are read, which may
    // end after the store opened: a pass before that judges no record and
    // still counts as the start's check.
    while (!location.ready())
        co_await qCoro(&location, &BackupLocation::changed);
    checker.start();
}

StartupTasks ProgramCore::startupTasks()
{
    StartupTasks tasks;
    tasks.storage = [this] { loadPreferencesThenApplyLocale(storage, language, location); };
    // The first look is made at once; the server and the announcer start
    // with it when there is an address, or whenever one comes.
    tasks.services = [this] {
        phoneAddresses.restore();
        addressWatch.start();
        startChecks();
    };
    return tasks;
}

void ProgramCore::makeServer(ConfirmationPrompt &prompt)
{
    HttpServerConfig config;
    config.uploadObserver = &state.activity;
    config.uploadGate = &spaceGate;
    // Uploads stream into the backup folder itself so that finishing one is a rename.
    config.uploadFolder = [this] { return location.markUploadFolder().value_or(QString()); };
    config.access = &trustedPeers;
    // The handlers are made when the server starts, after the first frame.
    server = std::make_unique<HttpServer>(
        [this] { return deviceInfo.getLocalAddressList(); },
        [this, &prompt] {
            return makeApiHandlers({location, state.activity, pairedDevices, prompt, trustedPeers, pairedPhones,
                                    state.pause, state.connected, catalogue, storedFiles, thumbnails, connectionManager,
                                    database, [this] { transfers.downloadAsked(); }});
        },
        std::move(config));
}

} // namespace ombrix
