/*
 * Passes mouse presses and releases to a TapGesture, telling it whether the pointer is inside the
 * image; the action runs on release.
 */
#include "ui/widgets/tap_image.h"

#include <QMouseEvent>

#include <utility>

namespace ombrix {

TapImage::TapImage(const QString &path, QSize size, std::function<void()> onTap, QWidget *parent)
    : AssetImage(path, size, parent)
    , tap_(std::move(onTap))
{
}

void TapImage::mousePressEvent(QMouseEvent *event)
{
    tap_.press(*event, rect().contains(event->position().toPoint()));
}

void TapImage::mouseReleaseEvent(QMouseEvent *event)
{
    // Nothing may follow this call, since the action can destroy the widget.
    tap_.release(*event, rect().contains(event->position().toPoint()));
}

} // namespace ombrix
