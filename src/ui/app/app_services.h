#pragma once

#include <QString>

#include <functional>

namespace ombrix {

class AutostartEntry;
class BackupFolderOpener;
class BackupLocation;
class DeviceInfoUtils;
class FirewallHint;
class LocalAddressWatch;
class PairedPhones;
class StorageUtils;
class UriOpener;
class WindowController;
namespace check {
class BackupChecker;
}

// What the pages hand on to the widgets that reach past the window: the
// native window, the file browser and the desktop's viewers. A widget whose collaborator is absent
// (a test that does not need it) is shown but does nothing when used.
struct AppServices {
    WindowController *window = nullptr;
    BackupFolderOpener *backupFolder = nullptr;
    // Opens a backed-up file with the desktop's default viewer.
    UriOpener *files = nullptr;
    // Where uploads land, and the preferences that keep the choice.
    BackupLocation *location = nullptr;
    StorageUtils *preferences = nullptr;
    // The address phones reach this computer at.
    const LocalAddressWatch *network = nullptr;
    // Whether to say that a firewall may be keeping phones out.
    const FirewallHint *firewall = nullptr;
    // What the settings page offers besides the window: the phones that may
    // connect, start at login and quit (also in the tray menu, where there is a tray).
    PairedPhones *phones = nullptr;
    AutostartEntry *autostart = nullptr;
    std::function<void()> quit;
    // Keeps the backup checked: the home page's health line, "Check backups now".
    check::BackupChecker *checker = nullptr;
    // This computer's name as phones see it (the first-run hint names it).
    DeviceInfoUtils *identity = nullptr;
    // Where the catalogue and the preferences are kept (the settings' About).
    QString catalogueFile = {};
    QString preferencesFile = {};
};

} // namespace ombrix
