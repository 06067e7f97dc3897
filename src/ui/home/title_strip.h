#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace ombrix {

class LanguageUtils;
class WindowButton;
class WindowController;

// The frameless window's handle: as high as the system's title bar. Dragging
// it moves the window; a double-click maximises or restores. Where the
// system draws no window buttons on a frameless window, it holds minimise and
// close at its right end; close does what closing the window does (hide to
// the tray where there is one, else quit).
class TitleStrip : public QWidget {
    Q_OBJECT
public:
    TitleStrip(WindowController *window, const LanguageUtils *language, QWidget *parent = nullptr);

    // The names follow the language.
    void retranslate();

    WindowButton *minimiseButton() const { return minimise_; }
    WindowButton *closeButton() const { return close_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    WindowController *window_;
    const LanguageUtils *language_;
    WindowButton *minimise_ = nullptr;
    WindowButton *close_ = nullptr;
    std::optional<QPoint> pressedAt_;
    // Set while this strip moves the window itself: the pointer's offset from
    // the window's top-left corner.
    std::optional<QPoint> manualGrip_;
};

} // namespace ombrix
