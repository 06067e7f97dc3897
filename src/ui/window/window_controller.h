#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace ombrix {

// What the program asks of the native window that hosts the interface. Kept
// abstract so the order in which the window is set up can be checked without
// a screen.
class WindowController {
public:
    virtual ~WindowController() = default;

    // Runs `action` once, when the window can be set up and shown.
    virtual void whenReady(std::function<void()> action) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setMaximumSize(QSize size) = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void show() = 0;

    // The height of the system's own title bar in logical pixels: the title
    // strip of the frameless window takes its place.
    virtual int titleBarHeight() const = 0;
    // Hands a drag that has just started to the window system; false where it
    // cannot take it, and the caller then moves the window itself.
    virtual bool startSystemMove() = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual void minimize() = 0;

    // Whether the native window draws its own minimise and close buttons
    // although it has no frame; where it does not, the title strip draws them.
    virtual bool hasNativeWindowButtons() const = 0;
    // The height the window may take on its screen (the work area, without
    // panels and docks), in logical pixels; absent when no screen is known.
    virtual std::optional<int> availableHeight() const = 0;
};

} // namespace ombrix
