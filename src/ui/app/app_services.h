#pragma once

namespace ombrix {

class BackupFolderOpener;
class BackupLocation;
class FirewallHint;
class LocalAddressWatch;
class StorageUtils;
class UriOpener;
class WindowController;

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
};

} // namespace ombrix
