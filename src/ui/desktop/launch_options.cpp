/*
 * Turns the arguments into either the settings for a start or a text to print in place of one,
 * using a local parser and static texts so that it needs no application object.
 */
#include "ui/desktop/launch_options.h"

#include <QCommandLineParser>

namespace ombrix {

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption autostart(autostartFlag);
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({autostart, version, help});
    // Unlike process(), parse() never exits or prints: it returns false for an unknown option,
    // which is dropped here, and isSet() still knows the options it did recognise. It skips the
    // list's first item as the program name.
    parser.parse(arguments);

    LaunchOptions options;
    options.autostart = parser.isSet(autostart);
    // Help wins when both are given: `--version --help` prints the help text.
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
                          "Receives photo and video backups from phones on the local network.\n"
                          "\n"
                          "Options:\n"
                          "  --autostart  Started by the desktop session at login: the window stays\n"
                          "               hidden where a tray icon can show it.\n"
                          "  --version    Print the version and exit.\n"
                          "  -h, --help   Print this help and exit.\n"
                          "\n"
                          "See ombrix-desktop(1).\n");
}

} // namespace ombrix
