#include "ui/widgets/normal_button.h"

#include "ui/app/app_theme.h"
#include "ui/widgets/asset_image.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace ombrix {

NormalButton::NormalButton(QString title, bool selected, std::optional<QString> icon, std::function<void()> onTap,
                           QWidget *parent)
    : TapButton(std::move(onTap), parent)
    , selected_(selected)
    , icon_(std::move(icon))
{
    setText(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(boxHeightForFont());
}

QFont NormalButton::titleFont() const
{
    QFont font = this->font();
    // Built from the widget's current font on each call, so a new desktop text size is picked up;
    // only the weight is overridden.
    font.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    return font;
}

int NormalButton::titleLeft() const
{
    // With an icon the title starts at 8 + 20 + 8 = 36, without one at 8.
    return padding + (icon_ ? iconSize + iconGap : 0);
}

int NormalButton::boxHeightForFont() const
{
    // A line height of 20 needs 36 and stays at 42; a line height of 30 needs 46 and makes the bar
    // taller.
    return std::max(boxHeight, QFontMetrics(titleFont()).height() + 2 * padding);
}

QSize NormalButton::sizeHint() const
{
    return {titleLeft() + QFontMetrics(titleFont()).horizontalAdvance(text()) + padding, boxHeightForFont()};
}

QSize NormalButton::minimumSizeHint() const
{
    // Leaves out the title's width, so a layout may make the button narrower than its text;
    // paintEvent() then cuts the title at the right padding.
    return {titleLeft() + padding, boxHeightForFont()};
}

// The desktop's text size can change while the button is shown.
void NormalButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        setFixedHeight(boxHeightForFont());
    TapButton::changeEvent(event);
}

void NormalButton::paintEvent(QPaintEvent *)
{
    const ThemeColours &colours = AppTheme::colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pointed = isEnabled() && (underMouse() || isDown());

    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (selected_) {
        painter.fillPath(box, pointed ? colours.selectedHover : colours.selectedBackground);
    } else {
        // A fill and a border, so it reads as something to press and not as
        // a field to type in; half a pixel in, so the border lies on whole pixels.
        painter.fillPath(box, pointed ? colours.buttonHover : colours.buttonFill);
        QPainterPath border;
        border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.strokePath(border, QPen(colours.unselectedBorder, 1));
    }
    paintFocusRing(painter, QRectF(rect()), cornerRadius);

    if (icon_) {
        const QSize size(iconSize, iconSize);
        painter.drawPixmap(padding, (height() - iconSize) / 2, AssetImage::pixmap(*icon_, size, devicePixelRatioF()));
    }

    painter.setFont(titleFont());
    painter.setPen(selected_ ? colours.selectedText : colours.text);
    const QRect textArea(titleLeft(), padding, width() - titleLeft() - padding, height() - 2 * padding);
    // With an icon the two read as one row from the left (the side bar's
    // entry); a label alone stands in the middle, as on any button.
    const Qt::Alignment across = icon_ ? Qt::AlignLeft : Qt::AlignHCenter;
    painter.drawText(textArea, across | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(titleFont()).elidedText(text(), Qt::ElideRight, textArea.width()));
}

} // namespace ombrix
