#pragma once

#include <QIcon>

namespace ombrix {

// The program's icon by its theme name, so the window, the tray and the menu
// show the same picture; the copy compiled into the program stands in when
// the icon is not installed (a run from the build folder).
QIcon appIcon();

} // namespace ombrix
