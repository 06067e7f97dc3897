/*
 * Draws an image at a fixed offset inside a fixed-size button, while TapButton supplies the click
 * action and the focus ring.
 */
#include "ui/widgets/icon_button.h"

#include "ui/widgets/asset_image.h"

#include <QPainter>

#include <utility>

namespace ombrix {

IconButton::IconButton(const QString &image, QSize imageSize, const QString &name, std::function<void()> onTap,
                       QWidget *parent)
    : TapButton(std::move(onTap), parent)
    , image_(image)
    , imageSize_(imageSize)
{
    setText(name);
    setAttribute(Qt::WA_TranslucentBackground);
    // A 24 by 24 image gives a 32 by 32 button; the 2-wide ring fits in the 4-wide margin without
    // touching the image.
    setFixedSize(imageSize + QSize(2 * margin, 2 * margin));
}

QRect IconButton::imageRect() const
{
    return {QPoint(margin, margin), imageSize_};
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), 4);
    painter.drawPixmap(imageRect().topLeft(), AssetImage::pixmap(image_, imageSize_, devicePixelRatioF()));
}

} // namespace ombrix
