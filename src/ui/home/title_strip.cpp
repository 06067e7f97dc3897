#include "ui/home/title_strip.h"

#include "ui/window/qt_window_controller.h"
#include "ui/window/window_controller.h"

#include <QApplication>
#include <QMouseEvent>

namespace ombrix {

TitleStrip::TitleStrip(WindowController *window, QWidget *parent)
    : QWidget(parent)
    , window_(window)
{
    setFixedHeight(window_ ? window_->titleBarHeight() : QtWindowController::defaultTitleBarHeight);
}

void TitleStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressedAt_ = event->globalPosition().toPoint();
}

// The move starts with the pointer's first motion, not with the press: once
// the window system has taken a move it keeps the pointer, and a press that
// became a system move never completes a double-click.
void TitleStrip::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (manualGrip_) {
        window()->move(global - *manualGrip_);
        return;
    }
    if (!pressedAt_ || (global - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    const QPoint pressed = *pressedAt_;
    pressedAt_.reset();
    if (window_ && window_->startSystemMove())
        return;
    manualGrip_ = pressed - window()->frameGeometry().topLeft();
    window()->move(global - *manualGrip_);
}

void TitleStrip::mouseReleaseEvent(QMouseEvent *)
{
    pressedAt_.reset();
    manualGrip_.reset();
}

void TitleStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !window_)
        return;
    if (window_->isMaximized())
        window_->restore();
    else
        window_->maximize();
}

} // namespace ombrix
