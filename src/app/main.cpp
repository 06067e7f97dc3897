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

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

using namespace ombrix;

namespace {

// `--headless` becomes the program built without the UI, in this same
// process (its pid is the one systemd watches), before any Qt object: this
// binary maps the Widgets libraries at load, which alone put a home server
// over its memory budget. It sits beside this binary in the build tree and
// in the package's private folder when installed. Returns only if neither
// can be started; the caller then runs headless here, at the higher cost.
void becomeHeadlessProgram(char **argv)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    const std::string exe(self, static_cast<size_t>(length));
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    const std::string candidates[] = {folder + "ombrix-desktop-headless", folder + OMBRIX_HEADLESS_FROM_BINDIR};
    int lastError = ENOENT;
    for (const std::string &candidate : candidates) {
        ::execv(candidate.c_str(), argv);
        lastError = errno;
    }
    std::fprintf(stderr,
                 "ombrix-desktop: cannot start %s (%s); running headless in this process, which holds more memory\n",
                 candidates[1].c_str(), std::strerror(lastError));
}

} // namespace

int main(int argc, char **argv)
{
    setLogPattern();
    // Before anything else, and before any QApplication (which needs a
    // display): the help, the commands that talk to a running program, and
    // the program without its window.
    const LaunchOptions launch = LaunchOptions::parse(argc, argv);
    if (launch.headless)
        becomeHeadlessProgram(argv);
    if (const std::optional<int> status = runWithoutWindow(argc, argv, launch))
        return *status;

    QApplication app(argc, argv);
    nameApplication();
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
