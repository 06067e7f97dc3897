#pragma once

#include "ui/tray/backup_notices.h"
#include "ui/tray/system_notifier.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/tray_watch.h"

#include <memory>

namespace ombrix {

class ConfirmationPrompt;
struct ProgramCore;
struct ProgramWindow;

// The third step: the notices (through the desktop's notification service,
// else the tray icon's balloon), and,
// where the desktop has a tray or gets one later, the icon with its menu.
struct ProgramTray {
    ProgramTray(ProgramCore &core, ProgramWindow &window);
    ProgramTray(const ProgramTray &) = delete;
    ProgramTray &operator=(const ProgramTray &) = delete;

    // The question the pairing route asks: a notice comes first while the
    // window is out of sight.
    ConfirmationPrompt &prompt() { return noticedPrompt; }

    SystemNotifier notifier;
    BackupNotices notices;
    NoticedPrompt noticedPrompt;
    TrayWatch trayWatch;
    std::unique_ptr<TrayIcon> tray;

private:
    void addTray();

    ProgramCore &core_;
    ProgramWindow &window_;
};

} // namespace ombrix
