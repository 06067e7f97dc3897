#include "ui/desktop/app_icon.h"

#include "core/control/app_id.h"

namespace ombrix {

QIcon appIcon()
{
    return QIcon::fromTheme(appId(), QIcon(QStringLiteral(":/assets/images/app_icon.png")));
}

} // namespace ombrix
