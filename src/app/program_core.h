#pragma once

#include "core/activity/program_state.h"
#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "core/album/thumbnail_service.h"
#include "core/api/http_server.h"
#include "core/pairing/paired_devices.h"
#include "core/pairing/paired_phones.h"
#include "core/pairing/phone_address_book.h"
#include "core/upload/upload_space_gate.h"
#include "core/check/backup_checker.h"
#include "core/check/transfer_watch.h"
#include "core/connection/connection_manager.h"
#include "core/connection/trusted_peers.h"
#include "core/database/my_database.h"
#include "core/discovery/broadcast_service.h"
#include "core/i18n/language_utils.h"
#include "core/identity/device_info_utils.h"
#include "core/identity/local_address_watch.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"
#include "core/common/startup_tasks.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace ombrix {

class ConfirmationPrompt;

// The first step of a start: every headless component, built with its
// collaborators, and the program's state (`state`), which it owns and hands
// to whoever shows it. Nothing here touches the network or the disk yet; that
// starts with `startupTasks` (after the window's first frame, or at once
// without a window).
struct ProgramCore {
    // `documents` is the user's documents folder; without one nothing is
    // stored, served or kept.
    explicit ProgramCore(std::optional<QString> documents);
    ~ProgramCore();
    ProgramCore(const ProgramCore &) = delete;
    ProgramCore &operator=(const ProgramCore &) = delete;

    // What runs once the first frame is up (or at once, headless): the
    // preferences, then following the network with the server and the
    // announcer.
    StartupTasks startupTasks();

    // The last step: the server, whose pairing route asks `prompt` (the
    // dialog, or the questions of the control socket). Made before the event
    // loop runs; it starts with the services task.
    void makeServer(ConfirmationPrompt &prompt);

    const std::optional<QString> documents;
    const QString backupFolder;
    const QString thumbnailsFolder;

    StorageUtils storage;
    // The folder the user chose is known once the preferences are read;
    // until then no upload has a folder (there is none without documents).
    BackupLocation location;
    LanguageUtils language;
    // Before everything that reports to it.
    ProgramState state;

    // Opened by the first request that needs it, not here.
    database::MyDataBase database;
    // What the phone is shown, the files behind it, and their thumbnails,
    // which are made from those files (so made after them).
    AlbumCatalogue catalogue;
    StoredFiles storedFiles;
    ThumbnailService thumbnails;
    StoredPairedDevices pairedDevices;

    // Trusts nobody until a phone pairs or a paired phone pings in this run;
    // the addresses phones spoke from lately keep priority across runs.
    TrustedPeers trustedPeers;
    PhoneAddressBook phoneAddresses;
    ConnectionManager connectionManager;
    // The paired phones as the settings page lists and forgets them.
    PairedPhones pairedPhones;

    DeviceInfoUtils deviceInfo;
    BroadcastService broadcast;
    // Where the server listens and what the announcer announces, followed
    // from the first frame on (the network may come up after login).
    LocalAddressWatch addressWatch;

    // A full disk, or a chosen folder that is not there, is found before an
    // upload's body is read, and shown in the window.
    UploadSpaceGate spaceGate;
    // A drive plugged back in shows without waiting for the next upload.
    QTimer folderWatch;

    std::unique_ptr<HttpServer> server;

    // Keeps the backup checked against what arrived; a full pass keeps out
    // of the way of uploads and downloads.
    check::TransferWatch transfers;
    check::BackupChecker checker;

private:
    void showFolderAvailability();
    QCoro::Task<> startChecks();
    // Uploads change the counts the window shows: read again after a burst.
    QTimer summaryAfterUploads;
    void showFolderFull(bool full);

    bool folderFull_ = false;
};

} // namespace ombrix
