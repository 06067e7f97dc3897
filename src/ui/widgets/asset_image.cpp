#include "ui/widgets/asset_image.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>

namespace ombrix {

AssetImage::AssetImage(const QString &path, QSize size, QWidget *parent)
    : QWidget(parent)
    , path_(path)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
}

QPixmap AssetImage::pixmap(const QString &path, QSize size, qreal devicePixelRatio)
{
    const QSize devicePixels(qRound(size.width() * devicePixelRatio), qRound(size.height() * devicePixelRatio));
    const QString key =
        QStringLiteral("%1 %2x%3@%4").arg(path).arg(size.width()).arg(size.height()).arg(devicePixelRatio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Premultiplied, so the area-averaging downscale does not bleed the
        // colour of transparent pixels into the edges.
        const QImage master = QImage(QStringLiteral(":/") + path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        pixmap = QPixmap::fromImage(master.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(devicePixelRatio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

void AssetImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Asked at every paint: the window may have moved to a screen of another
    // density since the last one.
    painter.drawPixmap(0, 0, pixmap(path_, size(), devicePixelRatioF()));
}

} // namespace ombrix
