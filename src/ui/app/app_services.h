#pragma once

namespace ombrix {

class BackupFolderOpener;
class WindowController;

// What the pages hand on to the widgets that reach past the window: the
// native window and the file browser. A widget whose collaborator is absent
// (a test that does not need it) is shown but does nothing when used.
struct AppServices {
    WindowController *window = nullptr;
    BackupFolderOpener *backupFolder = nullptr;
};

} // namespace ombrix
