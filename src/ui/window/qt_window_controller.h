#pragma once

#include "window/window_controller.h"

class QWidget;

namespace ombrix {

// Drives a frameless top-level widget. The window stays hidden until show().
class QtWindowController : public WindowController {
public:
    explicit QtWindowController(QWidget &window);

    // The window counts as ready once the event loop runs: by then its whole
    // widget tree has been built, so it can be sized and shown in one go.
    void whenReady(std::function<void()> action) override;
    void setMinimumSize(QSize size) override;
    void setMaximumSize(QSize size) override;
    void setSize(QSize size) override;
    void setTitle(const QString &title) override;
    void show() override;

    // Shows the window if hidden and asks the window manager to put it in
    // front with the focus (it may refuse, as focus-stealing rules allow).
    void bringToFront();

private:
    QWidget &window_;
};

} // namespace ombrix
