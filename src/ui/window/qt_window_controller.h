#pragma once

#include "ui/window/window_controller.h"

class QWidget;

namespace ombrix {

// Drives a frameless top-level widget. The window stays hidden until show().
class QtWindowController : public WindowController {
public:
    // Attach the window before anything else is asked of the controller.
    QtWindowController() = default;
    explicit QtWindowController(QWidget &window);

    // Before the window is shown: the window's pages are built with the
    // controller, so it exists before the window.
    void attach(QWidget &window);

    // The window counts as ready once the event loop runs: by then its whole
    // widget tree has been built, so it can be sized and shown in one go.
    void whenReady(std::function<void()> action) override;
    void setMinimumSize(QSize size) override;
    void setMaximumSize(QSize size) override;
    void setSize(QSize size) override;
    void setTitle(const QString &title) override;
    void show() override;
    int titleBarHeight() const override;
    bool startSystemMove() override;
    bool isMaximized() const override;
    void maximize() override;
    void restore() override;
    void minimize() override;
    // Qt's frameless hint takes the buttons away with the frame on every
    // platform it runs on.
    bool hasNativeWindowButtons() const override { return false; }
    std::optional<int> availableHeight() const override;

    // Where the system gives no measure of its title bar.
    static constexpr int defaultTitleBarHeight = 32;


private:
    QWidget *window_ = nullptr;
};

} // namespace ombrix
