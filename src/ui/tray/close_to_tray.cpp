#include "ui/tray/close_to_tray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

namespace ombrix {

CloseToTray::CloseToTray(QWidget &window, bool trayAvailable)
    : window_(window)
{
    QApplication::setQuitOnLastWindowClosed(true);
    if (trayAvailable)
        trayAppeared();
}

void CloseToTray::trayAppeared()
{
    hidesOnClose_ = true;
    // A hidden window is not a closed one, but dialogs (the pairing prompt)
    // come and go while it is hidden, and the last of them must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!filtering_)
        window_.installEventFilter(this);
    filtering_ = true;
}

void CloseToTray::quit()
{
    hidesOnClose_ = false;
    QCoreApplication::quit();
}

bool CloseToTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &window_ && event->type() == QEvent::Close && hidesOnClose_) {
        event->ignore();
        window_.hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ombrix
