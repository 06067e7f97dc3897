#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ombrix {

// What the command line asks of this start. Users start the program without
// arguments; the autostart entry adds `--autostart`; `--version` and `--help`
// only print.
struct LaunchOptions {
    static inline const QString autostartFlag = QStringLiteral("autostart");

    // Started by the desktop session at login rather than by the user.
    bool autostart = false;
    // `--help` or `--version`: the text to print before exiting, instead of
    // starting anything (no window, no server, no announcement).
    std::optional<QString> printOnly;
    // The exit status after printing: 2 for an option this program does not
    // know (its text then goes to the error stream).
    int exitCode = 0;
    // `--verify`, with `--full` for every byte: check the backup and exit.
    bool verify = false;
    bool verifyFull = false;
    // `--headless`: the program without a window, a tray or a display.
    bool headless = false;
    // `--pairing`: answer the running program's pairing questions here.
    bool pairing = false;
    // `--allow-next-phone [SECONDS]`: the next new phone that asks within
    // that time pairs without a question.
    std::optional<int> allowNextPhone;
    static constexpr int kAllowNextPhoneSeconds = 120;
    // `--status`, `--set KEY=VALUE`, `--forget PHONE`: tell or change the
    // state of the running program (or the stored one) and exit.
    bool status = false;
    std::optional<QString> set;    // "KEY=VALUE" as given
    std::optional<QString> forget; // a name or a UUID

    // An unknown option prints what went wrong and the usage, and ends with
    // status 2 before anything starts; Qt's own options (-platform, -style,
    // the session manager's -session, ...) are left to Qt, and arguments that
    // are not options are ignored, since a file manager may pass some.
    static LaunchOptions parse(const QStringList &arguments);
    // The same for main()'s arguments, in the local encoding.
    static LaunchOptions parse(int argc, char **argv);

    // "Ombrix Desktop 0.1.0", the version the build was made from.
    static QString versionText();
    static QString helpText();

    // A start at login keeps the window out of the way, but only where the
    // tray icon can bring it back; otherwise the window would be unreachable.
    bool startHidden(bool trayIconShown) const { return autostart && trayIconShown; }
};

} // namespace ombrix
