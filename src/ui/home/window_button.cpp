#include "ui/home/window_button.h"

#include "ui/app/app_theme.h"

#include <QIcon>
#include <QPainter>

#include <utility>

namespace ombrix {

WindowButton::WindowButton(Kind kind, int height, std::function<void()> onTap, QWidget *parent)
    : TapButton(std::move(onTap), parent)
    , kind_(kind)
{
    setAttribute(Qt::WA_Hover);
    setFixedSize(height + height / 2, height);
}

QIcon WindowButton::glyph() const
{
    const bool close = kind_ == Kind::Close;
    return QIcon::fromTheme(
        close ? QStringLiteral("window-close-symbolic") : QStringLiteral("window-minimize-symbolic"),
        QIcon::fromTheme(close ? QStringLiteral("window-close") : QStringLiteral("window-minimize")));
}

void WindowButton::paintPlainGlyph(QPainter &painter, const QColor &ink) const
{
    // Without an icon theme the style's own title-bar glyphs are boxed
    // bitmaps meant for an MDI frame; thin strokes like the desktops' own
    // read better at this size.
    const QPointF centre = QRectF(rect()).center();
    const qreal half = glyphSize * 0.3;
    QPen pen(ink, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    if (kind_ == Kind::Close) {
        painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
        painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
    } else {
        painter.drawLine(centre + QPointF(-half, half * 0.5), centre + QPointF(half, half * 0.5));
    }
}

void WindowButton::paintEvent(QPaintEvent *)
{
    const ThemeColours &colours = AppTheme::colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        // Close warns on hover, as most desktops' title bars do.
        const QColor fill = kind_ == Kind::Close ? colours.refusal : colours.divider;
        painter.fillRect(rect(), isDown() ? fill.darker(115) : fill);
    }
    paintFocusRing(painter, QRectF(rect()), 4);

    QColor ink = colours.text;
    if (kind_ == Kind::Close && (underMouse() || isDown()) &&
        AppTheme::contrast(colours.surface, colours.refusal) > AppTheme::contrast(ink, colours.refusal))
        ink = colours.surface;
    const QIcon themed = glyph();
    if (themed.isNull()) {
        paintPlainGlyph(painter, ink);
        return;
    }
    // The glyph's shape in the colour of the text around it: a theme's icon
    // may be drawn for another background.
    const qreal ratio = devicePixelRatioF();
    QPixmap shape = themed.pixmap(QSize(glyphSize, glyphSize), ratio);
    QPixmap tinted(shape.size());
    tinted.setDevicePixelRatio(shape.devicePixelRatio());
    tinted.fill(Qt::transparent);
    {
        QPainter tint(&tinted);
        tint.drawPixmap(0, 0, shape);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), ink);
    }
    const QSizeF drawn = QSizeF(tinted.size()) / tinted.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), tinted);
}

} // namespace ombrix
