#include "app/program_tray.h"

#include "app/program_core.h"
#include "app/program_window.h"
#include "core/common/dependency_container.h"
#include "core/connection/shared_connect_data.h"
#include "ui/tray/start_at_login_action.h"
#include "ui/window/main_window.h"

#include <QCoreApplication>
#include <QMenu>
#include <QStandardPaths>

namespace ombrix {

ProgramTray::ProgramTray(ProgramCore &core, ProgramWindow &window, bool trayAvailable)
    : closing(window.root, trayAvailable)
    , autostart(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation),
                QCoreApplication::applicationFilePath())
    , windowPrompt_(window.dialogs)
{
    if (!trayAvailable)
        return;
    MyApp &root = window.root;
    TrayIcon::Actions actions;
    actions.showWindow = [&root] { MainWindow::bringToFront(root); };
    actions.openBackupFolder = [&folderOpener = window.folderOpener] { folderOpener.openFinder(); };
    actions.quit = [this] { closing.quit(); };
    // The home page registered the connection state while the root was built.
    tray = std::make_unique<TrayIcon>(core.language, *DependencyContainer::instance().find<SharedConnectData>(),
                                      std::move(actions));
    auto *startAtLogin = new StartAtLoginAction(autostart, core.language, &tray->menu());
    startAtLogin->followMenu(tray->menu());
    tray->addEntry(startAtLogin);
    tray->show();

    notifier = std::make_unique<TrayNotifier>(tray->icon());
    notices = std::make_unique<BackupNotices>(*core.activity, core.language, *notifier,
                                              [&root] { return !root.isVisible(); });
    noticedPrompt = std::make_unique<NoticedPrompt>(window.dialogs, *notices);
}

ConfirmationPrompt &ProgramTray::prompt()
{
    if (noticedPrompt)
        return *noticedPrompt;
    return windowPrompt_;
}

} // namespace ombrix
