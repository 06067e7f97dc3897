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
    if (!singleInstance.claim())
        return 0;

    // Without a documents folder nothing is stored, served or kept: never the
    // root of the file system instead.
    ProgramCore core(UserFolders::documents());
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    ProgramWindow window(core, launch, singleInstance, trayAvailable);
    ProgramTray tray(core, window);
    core.makeServer(tray.prompt());
    VerifyAnswers verifyAnswers(singleInstance, core.checker);
    // Whatever gets through shows that no firewall keeps phones out.
    QObject::connect(core.server.get(), &HttpServer::requestArrived, &window.firewallHint,
                     &FirewallHint::requestArrived);

    return QApplication::exec();
}
