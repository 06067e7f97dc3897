#include "app/control_command.h"
#include "app/control_verbs.h"
#include "app/program_core.h"
#include "app/program_tray.h"
#include "app/program_window.h"
#include "app/verify_command.h"
#include "core/platform/user_folders.h"
#include "ui/desktop/app_icon.h"
#include "ui/desktop/app_id.h"
#include "ui/desktop/launch_options.h"
#include "ui/desktop/single_instance.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>

using namespace ombrix;

int main(int argc, char **argv)
{
    // Diagnostic lines are already complete ("[H:M:S] [Tag] message"); only
    // warnings and worse get their category in front.
    qSetMessagePattern(QStringLiteral("%{if-debug}%{message}%{endif}%{if-info}%{message}%{endif}"
                                      "%{if-warning}%{category}: %{message}%{endif}"
                                      "%{if-critical}%{category}: %{message}%{endif}"
                                      "%{if-fatal}%{category}: %{message}%{endif}"));
    // Before anything else: "--version" and "--help" print and leave, as
    // does an unknown option (status 2), with no window (none is needed on a
    // text console) and nothing on the network.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LaunchOptions launch = LaunchOptions::parse(arguments);
    if (launch.printOnly) {
        std::fputs(launch.printOnly->toLocal8Bit().constData(), launch.exitCode == 0 ? stdout : stderr);
        return launch.exitCode;
    }
    // Checking the backup needs no window and nothing on the network either.
    if (launch.verify)
        return runVerifyCommand(argc, argv, launch.verifyFull);
    if (launch.status || launch.set || launch.forget) {
        ControlRequest request;
        if (launch.set) {
            const qsizetype equals = launch.set->indexOf(QLatin1Char('='));
            if (equals <= 0) {
                std::fputs("ombrix-desktop: --set takes KEY=VALUE (backup-folder, month-folders, language)\n", stderr);
                return 2;
            }
            request = {ControlRequest::Kind::Set, launch.set->left(equals), launch.set->mid(equals + 1)};
        } else if (launch.forget) {
            request = {ControlRequest::Kind::Forget, {}, *launch.forget};
        }
        return runControlCommand(argc, argv, request);
    }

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
