#include "app/headless_program.h"

#include "app/control_command.h"
#include "app/control_commands.h"
#include "app/control_verbs.h"
#include "app/program_core.h"
#include "app/verify_command.h"
#include "core/control/launch_options.h"
#include "core/control/pairing_desk.h"
#include "core/control/app_id.h"
#include "core/control/single_instance.h"
#include "core/log/xlog.h"
#include "core/platform/user_folders.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace ombrix {

namespace {

// Standard output, a line at a time: under systemd that is the journal, and
// a line must not wait in a buffer for the next.
void toStandardOutput(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void setLogPattern()
{
    qSetMessagePattern(QStringLiteral("%{if-debug}%{message}%{endif}%{if-info}%{message}%{endif}"
                                      "%{if-warning}%{category}: %{message}%{endif}"
                                      "%{if-critical}%{category}: %{message}%{endif}"
                                      "%{if-fatal}%{category}: %{message}%{endif}"));
}

std::optional<int> runWithoutWindow(int argc, char **argv, const LaunchOptions &launch)
{
    // "--version" and "--help" print and leave, as does an unknown option
    // (status 2), with nothing on the network.
    if (launch.printOnly) {
        std::fputs(launch.printOnly->toLocal8Bit().constData(), launch.exitCode == 0 ? stdout : stderr);
        return launch.exitCode;
    }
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
    if (launch.pairing)
        return runPairingCommand(argc, argv);
    if (launch.allowNextPhone)
        return runAllowNextPhoneCommand(argc, argv, *launch.allowNextPhone);
    if (launch.headless)
        return runHeadless(argc, argv);
    return std::nullopt;
}

int runHeadless(int argc, char **argv)
{
    qInstallMessageHandler(toStandardOutput);
    QCoreApplication app(argc, argv);
    nameApplication();
    QCoreApplication::setApplicationVersion(LaunchOptions::versionText().section(QLatin1Char(' '), -1));

    // One program per user, window or not: a second one must not reach the
    // server's port or the announcer.
    SingleInstance singleInstance(SingleInstance::defaultServerName());
    if (!singleInstance.claim()) {
        std::fputs("ombrix-desktop: already running for this user\n", stderr);
        return 1;
    }

    // Outlives the server, whose pairing route asks it.
    PairingDesk desk;
    ProgramCore core(UserFolders::documents());
    core.makeServer(desk);
    VerifyAnswers verifyAnswers(singleInstance, core.checker);
    installControlVerbs(singleInstance, core, &desk);
    QObject::connect(&singleInstance, &SingleInstance::showRequested, &app, [] {
        XLog::d(QStringLiteral("another start asked for the window; this program has none"), QStringLiteral("main"));
    });

    // Without a frame to wait for, the work starts with the event loop.
    const StartupTasks tasks = core.startupTasks();
    QTimer::singleShot(0, &app, [&tasks] {
        tasks.storage();
        tasks.services();
    });
    XLog::d(QStringLiteral("running without a window"), QStringLiteral("main"));
    return QCoreApplication::exec();
}

} // namespace ombrix
