#pragma once

#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace ombrix {

class WindowController;

// The main window's fixed settings, applied once when the window is ready.
class MainWindow {
public:
    // Minimum = maximum = size, so the user cannot resize the window.
    static constexpr QSize fixedSize{350, 600};
    // The fixed size, or on a screen whose work area is lower, as high as
    // that area (the content then scrolls inside), still fixed.
    static QSize sizeFor(std::optional<int> availableHeight);
    // The same in every language.
    static QString title();

    // The only place that shows the window: size and title are final before it
    // becomes visible. With `startHidden` the window is set up the same way but
    // left for the tray to show. `controller` must outlive the event loop.
    static void showWhenReady(WindowController &controller, bool startHidden = false);

    // Shows the window if it is hidden (in the tray) or minimised and asks the
    // window manager to put it in front with the focus (focus-stealing rules
    // may refuse that last step).
    static void bringToFront(QWidget &window);
};

} // namespace ombrix
