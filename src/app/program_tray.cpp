#include "app/program_tray.h"

#include "app/program_core.h"
#include "app/program_window.h"
#include "core/connection/shared_connect_data.h"
#include "core/log/xlog.h"
#include "ui/tray/start_at_login_action.h"
#include "ui/window/main_window.h"

#include <QMenu>

#include <limits>
#include <QSystemTrayIcon>

namespace ombrix {

ProgramTray::ProgramTray(ProgramCore &core, ProgramWindow &window)
    : notices(core.state.activity, core.language, notifier,
              [&root = window.root] { return !root.isVisible() || root.isMinimized(); })
    , noticedPrompt(window.dialogs, notices)
    , trayWatch(&QSystemTrayIcon::isSystemTrayAvailable)
    , core_(core)
    , window_(window)
{
    notifier.setActions([&folderOpener = window.folderOpener] { folderOpener.openFinder(); },
                        [&root = window.root] {
                            MainWindow::bringToFront(root);
                            root.openSettings();
                        });
    // Said whether or not the window is in sight: the phone may free its
    // copy of a photo only once it has been sent again.
    QObject::connect(&core.checker, &check::BackupChecker::problemsFound, &window.root, [this](qint64 count) {
        notifier.notify(core_.language.text(QStringLiteral("notify_check_title")),
                        core_.language.plural(QStringLiteral("notify_check_problems"),
                                              int(std::min<qint64>(count, std::numeric_limits<int>::max()))));
    });
    if (trayWatch.available()) {
        addTray();
        return;
    }
    QObject::connect(&trayWatch, &TrayWatch::appeared, &window.root, [this] {
        XLog::d(QStringLiteral("a system tray appeared: the icon goes there"), QStringLiteral("main"));
        addTray();
    });
}

void ProgramTray::addTray()
{
    MyApp &root = window_.root;
    TrayIcon::Actions actions;
    actions.showWindow = [&root] { MainWindow::bringToFront(root); };
    actions.openBackupFolder = [&folderOpener = window_.folderOpener] { folderOpener.openFinder(); };
    actions.quit = [&closing = window_.closing] { closing.quit(); };
    tray = std::make_unique<TrayIcon>(core_.language, core_.state.connected, std::move(actions));
    auto *startAtLogin = new StartAtLoginAction(window_.autostart, core_.language, &tray->menu());
    startAtLogin->followMenu(tray->menu());
    tray->addEntry(startAtLogin);
    tray->show();

    notifier.showThrough(tray->icon());
    window_.closing.trayAppeared();
}

} // namespace ombrix
