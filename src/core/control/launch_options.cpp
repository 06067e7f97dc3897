#include "core/control/launch_options.h"

#include <QCommandLineParser>

namespace ombrix {

namespace {

// What QGuiApplication and QApplication take from the command line
// themselves, with one or two dashes: with a value, and without.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("session"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
    QStringLiteral("display"),
    QStringLiteral("geometry"),
    QStringLiteral("name"),
    QStringLiteral("title"),
    QStringLiteral("visual"),
    QStringLiteral("ncols"),
    QStringLiteral("qmljsdebugger"),
};
const QStringList kQtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("cmap"),
};

// The arguments without Qt's own options and their values.
QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || argument == QStringLiteral("--")) {
            kept << argument;
            continue;
        }
        QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0)
            name.truncate(equals);
        if (kQtOptionsWithValue.contains(name)) {
            if (equals < 0)
                ++i; // its value
            continue;
        }
        if (!kQtFlags.contains(name))
            kept << argument;
    }
    return kept;
}

} // namespace

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption autostart(autostartFlag);
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption verify(QStringLiteral("verify"));
    const QCommandLineOption full(QStringLiteral("full"));
    const QCommandLineOption headless(QStringLiteral("headless"));
    const QCommandLineOption pairing(QStringLiteral("pairing"));
    const QCommandLineOption allowNext(QStringLiteral("allow-next-phone"));
    const QCommandLineOption status(QStringLiteral("status"));
    const QCommandLineOption set(QStringLiteral("set"), QString(), QStringLiteral("KEY=VALUE"));
    const QCommandLineOption forget(QStringLiteral("forget"), QString(), QStringLiteral("PHONE"));
    parser.addOptions({autostart, version, help, verify, full, headless, pairing, allowNext, status, set, forget});
    parser.parse(withoutQtOptions(arguments));

    LaunchOptions options;
    options.autostart = parser.isSet(autostart);
    options.verify = parser.isSet(verify);
    options.verifyFull = options.verify && parser.isSet(full);
    options.headless = parser.isSet(headless);
    options.pairing = parser.isSet(pairing);
    std::optional<QString> badSeconds;
    if (parser.isSet(allowNext)) {
        // Its time, when given, is the argument that follows it.
        options.allowNextPhone = kAllowNextPhoneSeconds;
        const QStringList kept = withoutQtOptions(arguments);
        const qsizetype at = kept.indexOf(QStringLiteral("--allow-next-phone"));
        if (at >= 0 && at + 1 < kept.size() && !kept[at + 1].startsWith(QLatin1Char('-'))) {
            bool number = false;
            const int seconds = kept[at + 1].toInt(&number);
            if (number && seconds > 0 && seconds <= 24 * 3600)
                options.allowNextPhone = seconds;
            else
                badSeconds = kept[at + 1];
        }
    }
    options.status = parser.isSet(status);
    if (parser.isSet(set))
        options.set = parser.value(set);
    if (parser.isSet(forget))
        options.forget = parser.value(forget);
    const int commands =
        int(options.verify) + int(options.status) + int(options.set.has_value()) + int(options.forget.has_value());
    if (parser.isSet(help)) {
        options.printOnly = helpText();
    } else if (!parser.unknownOptionNames().isEmpty()) {
        const QString unknown = parser.unknownOptionNames().first();
        options.printOnly = QStringLiteral("ombrix-desktop: unknown option '%1%2'\n\n")
                                .arg(unknown.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), unknown) +
                            helpText();
        options.exitCode = 2;
    } else if (badSeconds) {
        options.printOnly = QStringLiteral("ombrix-desktop: --allow-next-phone takes a number of seconds "
                                           "(1 to 86400), not '%1'\n")
                                .arg(*badSeconds);
        options.exitCode = 2;
    } else if (!parser.errorText().isEmpty() || commands > 1) {
        // A missing value ("--set" alone), or two commands at once.
        options.printOnly =
            QStringLiteral("ombrix-desktop: %1\n\n")
                .arg(commands > 1 ? QStringLiteral("one of --verify, --status, --set, --forget at a time")
                                  : parser.errorText()) +
            helpText();
        options.exitCode = 2;
    } else if (parser.isSet(version)) {
        options.printOnly = versionText() + QLatin1Char('\n');
    }
    return options;
}

LaunchOptions LaunchOptions::parse(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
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
                          "       ombrix-desktop --headless\n"
                          "       ombrix-desktop --pairing | --allow-next-phone [SECONDS]\n"
                          "       ombrix-desktop --verify [--full]\n"
                          "       ombrix-desktop --status | --set KEY=VALUE | --forget PHONE\n"
                          "Receives photo and video backups from phones on the local network.\n"
                          "\n"
                          "Options:\n"
                          "  --autostart  Started by the desktop session at login: the window stays\n"
                          "               hidden where a tray icon can show it.\n"
                          "  --headless   Run without a window, a tray or a display (a home server):\n"
                          "               the same backups, logged to standard output.\n"
                          "  --pairing    List the phones waiting to pair with the running program\n"
                          "               and ask, for each, whether it may (Enter refuses).\n"
                          "  --allow-next-phone [SECONDS]\n"
                          "               Let the next new phone that asks within SECONDS (120)\n"
                          "               pair without a question, and print it when it does.\n"
                          "  --verify     Check that every backed-up photo is still there as it\n"
                          "               arrived, list those missing or damaged, and exit: 0 all\n"
                          "               intact, 1 some not, 2 the check could not be made.\n"
                          "               Asks the running program, or checks on its own.\n"
                          "  --full       With --verify: read every byte again (slow), not only\n"
                          "               each file's size and time.\n"
                          "  --status     Print the address served, the paired phones, the backup\n"
                          "               folder and its state, the last backup and the backup check.\n"
                          "  --set KEY=VALUE\n"
                          "               Change a setting: backup-folder=PATH (an absolute path to\n"
                          "               an existing folder), month-folders=on|off, language=en|zh.\n"
                          "  --forget PHONE\n"
                          "               End the trust of a paired phone, named by name or UUID.\n"
                          "               These ask the running program, or work on the stored\n"
                          "               settings when none runs; exit 0 done, 2 refused.\n"
                          "  --version    Print the version and exit.\n"
                          "  -h, --help   Print this help and exit.\n"
                          "\n"
                          "See ombrix-desktop(1).\n");
}

} // namespace ombrix
