#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace ombrix {

class WindowController;

// The frameless window's handle: as high as the system's title bar, drawing
// nothing. Dragging it moves the window; a double-click maximises or restores.
class TitleStrip : public QWidget {
    Q_OBJECT
public:
    explicit TitleStrip(WindowController *window, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    WindowController *window_;
    std::optional<QPoint> pressedAt_;
    // Set while this strip moves the window itself: the pointer's offset from
    // the window's top-left corner.
    std::optional<QPoint> manualGrip_;
};

} // namespace ombrix
