#pragma once

#include <QString>

namespace ombrix {

// The reverse-DNS id that ties the installed pieces together: the desktop
// entry, the icon in the theme, the AppStream file, the autostart entry and
// the Wayland app id all carry this name.
inline QString appId()
{
    return QStringLiteral("org.ombrix.Desktop");
}

} // namespace ombrix
