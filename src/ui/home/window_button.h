#pragma once

#include "ui/widgets/tap_button.h"

#include <QColor>

class QPainter;

namespace ombrix {

// A minimise or close button of the title strip, for windows whose system
// draws none: the desktop's own glyph (its icon theme's, else thin strokes),
// in the window's text colour so it reads on light and dark alike, on a
// hover fill. `text()` is what a screen reader says.
class WindowButton : public TapButton {
    Q_OBJECT
public:
    enum class Kind { Minimise, Close };

    static constexpr int glyphSize = 16;

    WindowButton(Kind kind, int height, std::function<void()> onTap, QWidget *parent = nullptr);

    Kind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon glyph() const;
    void paintPlainGlyph(QPainter &painter, const QColor &ink) const;

    Kind kind_;
};

} // namespace ombrix
