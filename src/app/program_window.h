#pragma once

#include "core/platform/backup_folder_opener.h"
#include "ui/app/my_app.h"
#include "ui/desktop/autostart_entry.h"
#include "ui/desktop/firewall_hint.h"
#include "ui/desktop/firewall_probe.h"
#include "core/control/launch_options.h"
#include "ui/dialog/dialog_utils.h"
#include "ui/platform/desktop_uri_opener.h"
#include "ui/tray/close_to_tray.h"
#include "ui/window/qt_window_controller.h"

namespace ombrix {

class SingleInstance;
struct ProgramCore;

// The second step: the window with its pages, the pairing question over it,
// what closing it does, and the way a second start brings it forward. The
// window is shown (or, at a start at login with a tray, kept hidden) once its
// first frame is drawn.
struct ProgramWindow {
    ProgramWindow(ProgramCore &core, const LaunchOptions &launch, SingleInstance &singleInstance, bool trayAvailable);
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    SystemFirewallProbe firewallProbe;
    // Shown by the home page; a request that gets through ends it (main
    // tells it of each, once the server is made).
    FirewallHint firewallHint;
    AutostartEntry autostart;
    DesktopUriOpener uriOpener;
    BackupFolderOpener folderOpener;
    // The title strip is built with the root and needs the controller; the
    // controller needs the root: attached once both exist, before showing.
    QtWindowController controller;
    MyApp root;
    DialogUtils dialogs;
    // Hides the window instead where a tray can bring it back (also once a
    // tray appears later).
    CloseToTray closing;
};

} // namespace ombrix
