#pragma once

#include <QString>
#include <QStringList>

namespace ombrix {

// What the command line asks of this start. Users start the program without
// arguments; the autostart entry adds `--autostart`.
struct LaunchOptions {
    static inline const QString autostartFlag = QStringLiteral("autostart");

    // Started by the desktop session at login rather than by the user.
    bool autostart = false;

    // Unknown arguments are ignored rather than fatal: a desktop entry or a
    // file manager may pass things this program never asked for.
    static LaunchOptions parse(const QStringList &arguments);

    // A start at login keeps the window out of the way, but only where the
    // tray icon can bring it back; otherwise the window would be unreachable.
    bool startHidden(bool trayIconShown) const { return autostart && trayIconShown; }
};

} // namespace ombrix
