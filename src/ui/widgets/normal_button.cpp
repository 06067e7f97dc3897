#include "ui/widgets/normal_button.h"

#include "ui/app/app_theme.h"
#include "ui/widgets/asset_image.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace ombrix {

NormalButton::NormalButton(QString title, bool selected, std::optional<QString> icon, std::function<void()> onTap,
                           QWidget *parent)
    : QWidget(parent)
    , title_(std::move(title))
    , selected_(selected)
    , icon_(std::move(icon))
    , tap_(std::move(onTap))
{
    setFixedHeight(boxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont NormalButton::titleFont() const
{
    QFont font = this->font();
    font.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    return font;
}

int NormalButton::titleLeft() const
{
    return padding + (icon_ ? iconSize + iconGap : 0);
}

QSize NormalButton::sizeHint() const
{
    return {titleLeft() + QFontMetrics(titleFont()).horizontalAdvance(title_) + padding, boxHeight};
}

QSize NormalButton::minimumSizeHint() const
{
    return {titleLeft() + padding, boxHeight};
}

void NormalButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    if (selected_) {
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(box, AppTheme::selectedBackground);
    } else {
        // Half a pixel in, so the 1-pixel border lies on whole pixels.
        QPainterPath border;
        border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.strokePath(border, QPen(AppTheme::unselected, 1));
    }

    if (icon_) {
        const QSize size(iconSize, iconSize);
        painter.drawPixmap(padding, (height() - iconSize) / 2, AssetImage::pixmap(*icon_, size, devicePixelRatioF()));
    }

    painter.setFont(titleFont());
    painter.setPen(selected_ ? AppTheme::selectedText : AppTheme::unselected);
    const QRect textArea(titleLeft(), padding, width() - titleLeft() - padding, height() - 2 * padding);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
}

void NormalButton::mousePressEvent(QMouseEvent *event)
{
    tap_.press(*event, rect().contains(event->position().toPoint()));
}

// The whole box takes taps: background, border, icon and text.
void NormalButton::mouseReleaseEvent(QMouseEvent *event)
{
    tap_.release(*event, rect().contains(event->position().toPoint()));
}

} // namespace ombrix
