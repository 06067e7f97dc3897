#include "ui/window/qt_window_controller.h"

#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <windows.h>
#endif

namespace ombrix {

QtWindowController::QtWindowController(QWidget &window)
{
    attach(window);
}

void QtWindowController::attach(QWidget &window)
{
    window_ = &window;
    // Set before the native window exists, so it is never created with a frame.
    window_->setWindowFlag(Qt::FramelessWindowHint);
}

void QtWindowController::whenReady(std::function<void()> action)
{
    // A zero timer fires once control returns to the event loop. With the window as context, the
    // action is dropped if the window is destroyed first.
    QTimer::singleShot(0, window_, std::move(action));
}

void QtWindowController::setMinimumSize(QSize size)
{
    window_->setMinimumSize(size);
}

void QtWindowController::setMaximumSize(QSize size)
{
    window_->setMaximumSize(size);
}

void QtWindowController::setSize(QSize size)
{
    window_->resize(size);
}

void QtWindowController::setTitle(const QString &title)
{
    window_->setWindowTitle(title);
}

void QtWindowController::show()
{
    window_->show();
}

int QtWindowController::titleBarHeight() const
{
#ifdef Q_OS_WIN
    // Device pixels at the system's DPI: caption, sizing frame and the
    // padding Windows adds around it.
    const int devicePixels =
        GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    // Converts to logical pixels: 45 device pixels at a ratio of 1.5 give 30.
    return qRound(devicePixels / window_->devicePixelRatioF());
#else
    return defaultTitleBarHeight;
#endif
}

bool QtWindowController::startSystemMove()
{
    QWindow *handle = window_->windowHandle();
    // The handle is null until the native window exists; the result is then false, and the caller
    // moves the window itself.
    return handle && handle->startSystemMove();
}

bool QtWindowController::isMaximized() const
{
    return window_->isMaximized();
}

void QtWindowController::maximize()
{
    window_->showMaximized();
}

void QtWindowController::restore()
{
    window_->showNormal();
}

void QtWindowController::minimize()
{
    window_->showMinimized();
}

std::optional<int> QtWindowController::availableHeight() const
{
    const QScreen *screen = window_->screen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry().height();
}

} // namespace ombrix
