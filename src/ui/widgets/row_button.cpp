/*
 * Lays out an image and a line of text, and uses the same two rectangles for painting, hit testing
 * and the size hint. Both are computed on demand from the current height and font, so nothing
 * needs updating after a font change except the fixed height.
 */
#include "ui/widgets/row_button.h"

#include "ui/app/app_theme.h"
#include "ui/widgets/asset_image.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace ombrix {

RowButton::RowButton(const QString &image, QSize imageSize, const QString &text, int height,
                     std::function<void()> onTap, QWidget *parent)
    : TapButton(std::move(onTap), parent)
    , image_(image)
    , imageSize_(imageSize)
    , rowHeight_(height)
{
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(heightForFont());
}

int RowButton::heightForFont() const
{
    // A row height of 24 with a line height of 18 gives max(24, 18 + 8) = 26.
    return std::max(rowHeight_, fontMetrics().height() + 2 * inset);
}

QRect RowButton::imageRect() const
{
    return {QPoint(inset, (height() - imageSize_.height()) / 2), imageSize_};
}

QRect RowButton::textRect() const
{
    const QFontMetrics metrics = fontMetrics();
    const int left = inset + imageSize_.width() + gap;
    return {left, (height() - metrics.height()) / 2, metrics.horizontalAdvance(text()), metrics.height()};
}

QSize RowButton::sizeHint() const
{
    // QRect::right() is left + width - 1, hence the + 1. With a 20-wide image and a 50-wide text,
    // the text starts at 32, right() is 81 and the hint is 86.
    return {textRect().right() + 1 + inset, heightForFont()};
}

QSize RowButton::minimumSizeHint() const
{
    return sizeHint();
}

bool RowButton::hitButton(const QPoint &position) const
{
    // QAbstractButton asks this for mouse events; the gap between image and text is not a target
    // either.
    return imageRect().contains(position) || textRect().contains(position);
}

void RowButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        setFixedHeight(heightForFont());
    TapButton::changeEvent(event);
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect content = imageRect().united(textRect());
    // Growing the content by the inset puts the ring's left edge at 0, inside the widget.
    paintFocusRing(painter, QRectF(content.adjusted(-inset, -inset, inset, inset)), 4);
    painter.drawPixmap(imageRect().topLeft(), AssetImage::pixmap(image_, imageSize_, devicePixelRatioF()));
    painter.setPen(AppTheme::colours().rowText);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace ombrix
