#pragma once

#include "ui/desktop/autostart_entry.h"
#include "ui/tray/backup_notices.h"
#include "ui/tray/close_to_tray.h"
#include "ui/tray/tray_icon.h"

#include <memory>

namespace ombrix {

class ConfirmationPrompt;
struct ProgramCore;
struct ProgramWindow;

// The third step: what closing the window does and, where the desktop has a
// tray, the icon with its menu and the notices shown while the window is
// hidden there.
struct ProgramTray {
    ProgramTray(ProgramCore &core, ProgramWindow &window, bool trayAvailable);
    ProgramTray(const ProgramTray &) = delete;
    ProgramTray &operator=(const ProgramTray &) = delete;

    // The question the pairing route asks: with a tray, a notice comes
    // first while the window is hidden.
    ConfirmationPrompt &prompt();

    CloseToTray closing;
    AutostartEntry autostart;
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<TrayNotifier> notifier;
    std::unique_ptr<BackupNotices> notices;
    std::unique_ptr<NoticedPrompt> noticedPrompt;

private:
    ConfirmationPrompt &windowPrompt_;
};

} // namespace ombrix
