#include "app/control_verbs.h"
#include "app/headless_program.h"
#include "app/program_core.h"
#include "app/program_tray.h"
#include "app/program_window.h"
#include "app/verify_command.h"
#include "core/platform/user_folders.h"
#include "ui/desktop/app_icon.h"
#include "core/control/app_id.h"
#include "core/control/launch_options.h"
#include "core/control/single_instance.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>

using namespace ombrix;

int main(int argc, char **argv)
{
    setLogPattern();
    // Before anything else, and before any QApplication (which needs a
    // display): the help, the commands that talk to a running program, and
    // the program without its window.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LaunchOptions launch = LaunchOptions::parse(arguments);
    if (const std::optional<int> status = runWithoutWindow(argc, argv, launch))
        return *status;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Desktop"));
    QApplication::setApplicationVersion(LaunchOptions::versionText().section(QLatin1Char(' '), -1));
    // Ties the window to the installed desktop entry (the Wayland app id) and
    // gives the window the theme's icon.
    QGuiApplication::setDesktopFileName(appId());
    QApplication::setWindowIcon(appIcon());

    // A second start only brings the running window forward: it must not
    // reach the server's port or the announcer.
    SingleInstance singleInstance(SingleInstance::defaultServerName());
    singleInstance.setHasWindow(true);
    if (!singleInstance.claim()) {
        if (!singleInstance.otherIsHeadless())
            return 0;
        // The service already serves this user: a second server would fight
        // it for the port, and its window would show nothing of it.
        std::fputs("Ombrix Desktop already runs without a window (as a service) for this user.\n"
                   "Its state: ombrix-desktop --status\n"
                   "To use the window instead: systemctl --user stop ombrix-desktop\n",
                   stderr);
        return 1;
    }

    // Without a documents folder nothing is stored, served or kept: never the
    // root of the file system instead.
    ProgramCore core(UserFolders::documents());
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    ProgramWindow window(core, launch, singleInstance, trayAvailable);
    ProgramTray tray(core, window);
    core.makeServer(tray.prompt());
    VerifyAnswers verifyAnswers(singleInstance, core.checker);
    installControlVerbs(singleInstance, core);
    // Whatever gets through shows that no firewall keeps phones out.
    QObject::connect(core.server.get(), &HttpServer::requestArrived, &window.firewallHint,
                     &FirewallHint::requestArrived);

    return QApplication::exec();
}
