#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace ombrix {

// The light theme with a blue primary colour, and the few colours and sizes
// the side bar and the buttons share.
class AppTheme {
public:
    static QColor primary();
    static QPalette light();
    // The default text of every row and button.
    static QFont font();
    // Draws `widget`'s text (a label's) in `colour`.
    static void setTextColour(QWidget *widget, const QColor &colour);

    static constexpr int defaultTextPixelSize = 14;

    // Headings and the texts of the side bar's rows.
    static constexpr QColor rowText{0x66, 0x66, 0x87};
    static constexpr QColor divider{0xE9, 0xE9, 0xEC};
    static constexpr QColor selectedBackground{0xE6, 0xEE, 0xFF};
    static constexpr QColor selectedText{0x06, 0x59, 0xFD};
    static constexpr QColor unselected{0xA5, 0xA8, 0xB4};
    static constexpr QColor surface{0xFF, 0xFF, 0xFF};
};

} // namespace ombrix
