#include "ui/desktop/launch_options.h"

#include <QCommandLineParser>

namespace ombrix {

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption autostart(autostartFlag);
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption verify(QStringLiteral("verify"));
    const QCommandLineOption full(QStringLiteral("full"));
    parser.addOptions({autostart, version, help, verify, full});
    parser.parse(arguments);

    LaunchOptions options;
    options.autostart = parser.isSet(autostart);
    options.verify = parser.isSet(verify);
    options.verifyFull = options.verify && parser.isSet(full);
    if (parser.isSet(help))
        options.printOnly = helpText();
    else if (parser.isSet(version))
        options.printOnly = versionText() + QLatin1Char('\n');
    return options;
}

QString LaunchOptions::versionText()
{
    return QStringLiteral("Ombrix Desktop " OMBRIX_VERSION);
}

QString LaunchOptions::helpText()
{
    // Written out rather than made by QCommandLineParser: its text needs the
    // application object, and this is printed before any exists.
    return QStringLiteral("Usage: ombrix-desktop [--autostart]\n"
                          "       ombrix-desktop --verify [--full]\n"
                          "Receives photo and video backups from phones on the local network.\n"
                          "\n"
                          "Options:\n"
                          "  --autostart  Started by the desktop session at login: the window stays\n"
                          "               hidden where a tray icon can show it.\n"
                          "  --verify     Check that every backed-up photo is still there as it\n"
                          "               arrived, list those missing or damaged, and exit: 0 all\n"
                          "               intact, 1 some not, 2 the check could not be made.\n"
                          "               Asks the running program, or checks on its own.\n"
                          "  --full       With --verify: read every byte again (slow), not only\n"
                          "               each file's size and time.\n"
                          "  --version    Print the version and exit.\n"
                          "  -h, --help   Print this help and exit.\n"
                          "\n"
                          "See ombrix-desktop(1).\n");
}

} // namespace ombrix
