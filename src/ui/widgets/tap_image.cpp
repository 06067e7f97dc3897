#include "widgets/tap_image.h"

#include <QMouseEvent>

#include <utility>

namespace ombrix {

TapImage::TapImage(const QString &path, QSize size, std::function<void()> onTap, QWidget *parent)
    : AssetImage(path, size, parent)
    , onTap_(std::move(onTap))
{
}

void TapImage::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
}

void TapImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (tapped && onTap_) {
        // A copy: the action may discard the page this image is on.
        const auto action = onTap_;
        action();
    }
}

} // namespace ombrix
