#include "ui/home/title_strip.h"

#include "core/i18n/language_utils.h"
#include "ui/home/window_button.h"
#include "ui/window/qt_window_controller.h"
#include "ui/window/window_controller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace ombrix {

TitleStrip::TitleStrip(WindowController *window, const LanguageUtils *language, QWidget *parent)
    : QWidget(parent)
    , window_(window)
    , language_(language)
{
    const int height = window_ ? window_->titleBarHeight() : QtWindowController::defaultTitleBarHeight;
    setFixedHeight(height);
    if (!window_ || window_->hasNativeWindowButtons())
        return;
    minimise_ = new WindowButton(
        WindowButton::Kind::Minimise, height, [this] { window_->minimize(); }, this);
    minimise_->setObjectName(QStringLiteral("minimiseWindow"));
    // A close like the window manager's: the close event decides whether the
    // window hides in the tray or the program ends.
    close_ = new WindowButton(
        WindowButton::Kind::Close, height, [this] { this->window()->close(); }, this);
    close_->setObjectName(QStringLiteral("closeWindow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(minimise_);
    row->addWidget(close_);
    retranslate();
}

void TitleStrip::retranslate()
{
    if (!minimise_ || !language_)
        return;
    minimise_->setText(language_->text(QStringLiteral("window_minimise")));
    minimise_->setToolTip(minimise_->text());
    close_->setText(language_->text(QStringLiteral("window_close")));
    close_->setToolTip(close_->text());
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
