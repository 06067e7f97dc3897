#include "window/qt_window_controller.h"

#include <QTimer>
#include <QWidget>

namespace ombrix {

QtWindowController::QtWindowController(QWidget &window)
    : window_(window)
{
    // Set before the native window exists, so it is never created with a frame.
    window_.setWindowFlag(Qt::FramelessWindowHint);
}

void QtWindowController::whenReady(std::function<void()> action)
{
    QTimer::singleShot(0, &window_, std::move(action));
}

void QtWindowController::setMinimumSize(QSize size)
{
    window_.setMinimumSize(size);
}

void QtWindowController::setMaximumSize(QSize size)
{
    window_.setMaximumSize(size);
}

void QtWindowController::setSize(QSize size)
{
    window_.resize(size);
}

void QtWindowController::setTitle(const QString &title)
{
    window_.setWindowTitle(title);
}

void QtWindowController::show()
{
    window_.show();
}

void QtWindowController::bringToFront()
{
    window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

} // namespace ombrix
