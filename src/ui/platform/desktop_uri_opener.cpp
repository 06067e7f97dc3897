#include "ui/platform/desktop_uri_opener.h"

#include <QDesktopServices>

namespace ombrix {

QCoro::Task<bool> DesktopUriOpener::open(const QUrl &uri)
{
    // Starts the handler detached (xdg-open, the shell, Launch Services) and
    // returns without waiting for the file browser.
    co_return QDesktopServices::openUrl(uri);
}

} // namespace ombrix
