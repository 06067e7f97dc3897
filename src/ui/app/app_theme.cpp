#include "ui/app/app_theme.h"

#include <QWidget>

namespace ombrix {

QColor AppTheme::primary()
{
    return QColor(0x21, 0x96, 0xF3);
}

QPalette AppTheme::light()
{
    const QColor background(0xFA, 0xFA, 0xFA);
    const QColor surface(Qt::white);
    const QColor text(0x21, 0x21, 0x21);
    const QColor disabledText(0x9E, 0x9E, 0x9E);

    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Button, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, surface);
    palette.setColor(QPalette::ToolTipBase, surface);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, primary());
    palette.setColor(QPalette::HighlightedText, surface);
    palette.setColor(QPalette::Link, primary());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return palette;
}

void AppTheme::setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QFont AppTheme::font()
{
    QFont font;
    // Logical pixels rather than points, so the rows keep their proportions
    // whatever the desktop's font DPI.
    font.setPixelSize(defaultTextPixelSize);
    return font;
}

} // namespace ombrix
