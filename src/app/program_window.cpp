#include "app/program_window.h"

#include "app/program_core.h"
#include "core/platform/user_folders.h"
#include "core/control/single_instance.h"
#include "ui/window/main_window.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace ombrix {

ProgramWindow::ProgramWindow(ProgramCore &core, const LaunchOptions &launch, SingleInstance &singleInstance,
                             bool trayAvailable)
    : firewallHint(core.addressWatch, firewallProbe)
    , autostart(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation),
                QCoreApplication::applicationFilePath())
    , folderOpener(&UserFolders::documents, uriOpener,
                   [&location = core.location] {
                       return location.current() == location.defaultFolder() ? QString() : location.current();
                   })
    , root(core.language, core.state, core.startupTasks(),
           {&controller, &folderOpener, &uriOpener, &core.location, &core.storage, &core.addressWatch, &firewallHint,
            &core.pairedPhones, &autostart, [this] { closing.quit(); }, &core.checker, &core.deviceInfo,
            core.database.filePath(), core.storage.filePath().value_or(QString())})
    , dialogs(core.language, root)
    , closing(root, trayAvailable)
{
    controller.attach(root);
    QObject::connect(&singleInstance, &SingleInstance::showRequested, &root,
                     [this] { MainWindow::bringToFront(root); });
    // Where there is a tray, closing the window hides it and uploads keep
    // arriving, and a start at login may stay hidden in it.
    MainWindow::showWhenReady(controller, launch.startHidden(trayAvailable));
}

} // namespace ombrix
