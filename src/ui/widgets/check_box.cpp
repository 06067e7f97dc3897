#include "ui/widgets/check_box.h"

#include "ui/app/app_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ombrix {

CheckBox::CheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

QSize CheckBox::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {margin + boxSize + gap + metrics.horizontalAdvance(text()) + margin,
            std::max(boxSize, metrics.height()) + 2 * margin};
}

QSize CheckBox::minimumSizeHint() const
{
    return sizeHint();
}

QRect CheckBox::boxRect() const
{
    return {margin, (height() - boxSize) / 2, boxSize, boxSize};
}

bool CheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void CheckBox::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // A held key toggles once; its repeats are still accepted, so they don't reach the parent.
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void CheckBox::paintEvent(QPaintEvent *)
{
    const ThemeColours &colours = AppTheme::colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(boxRect()).adjusted(1, 1, -1, -1);
    if (isChecked()) {
        QPainterPath filled;
        filled.addRoundedRect(box.adjusted(-1, -1, 1, 1), 3, 3);
        painter.fillPath(filled, colours.selectedText);
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        painter.strokePath(tick, QPen(colours.surface, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    } else {
        QPainterPath empty;
        empty.addRoundedRect(box, 3, 3);
        painter.fillPath(empty, underMouse() ? colours.buttonFill : colours.surface);
        painter.strokePath(empty, QPen(colours.unselectedBorder, 2));
    }

    painter.setPen(isEnabled() ? colours.text : palette().color(QPalette::Disabled, QPalette::WindowText));
    const QRect textArea(boxRect().right() + 1 + gap, 0, width() - boxRect().right() - 1 - gap, height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    // Focus comes from the keyboard only, so a ring whenever it is here.
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.strokePath(ring, QPen(colours.focusRing, 2));
    }
}

} // namespace ombrix
