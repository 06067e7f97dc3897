#pragma once

#include <QCoreApplication>
#include <QString>

namespace ombrix {

// The reverse-DNS id that ties the installed pieces together: the desktop
// entry, the icon in the theme, the AppStream file, the autostart entry and
// the Wayland app id all carry this name.
inline QString appId()
{
    return QStringLiteral("org.ombrix.Desktop");
}

// Qt files the store, the preferences and the control socket under the
// application's name: every start sets it, the commands that only talk to a
// running program or read its files included, before it looks for any of them.
inline void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Ombrix Desktop"));
}

} // namespace ombrix
