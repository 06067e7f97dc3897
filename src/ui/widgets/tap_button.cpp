#include "ui/widgets/tap_button.h"

#include "ui/app/app_theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace ombrix {

TapButton::TapButton(std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
    , onTap_(std::move(onTap))
{
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the action may destroy this button (a language entry
        // rebuilt, a page closed).
        if (const auto action = onTap_)
            action();
    });
}

// Space is QAbstractButton's own (pressed on the key's press, run on its
// release); Enter runs the action at once, as a dialog's buttons do.
void TapButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TapButton::focusInEvent(QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::PopupFocusReason:
        ringVisible_ = false;
        break;
    case Qt::ActiveWindowFocusReason:
        // The window came back: as it was before.
        break;
    default:
        ringVisible_ = true;
    }
    QAbstractButton::focusInEvent(event);
}

void TapButton::paintFocusRing(QPainter &painter, const QRectF &area, qreal radius) const
{
    if (!showsFocusRing())
        return;
    const qreal half = focusRingWidth / 2;
    QPainterPath ring;
    ring.addRoundedRect(area.adjusted(half, half, -half, -half), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(ring, QPen(AppTheme::colours().focusRing, focusRingWidth));
    painter.restore();
}

} // namespace ombrix
