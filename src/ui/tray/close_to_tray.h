#pragma once

#include <QObject>

class QWidget;

namespace ombrix {

// What closing the main window does. With a tray icon to bring it back, a
// close (the window manager's button, Alt+F4) only hides the window, and the
// program keeps receiving uploads; without a tray, closing ends the program
// as it always did. The window must outlive it.
class CloseToTray : public QObject {
    Q_OBJECT
public:
    CloseToTray(QWidget &window, bool trayAvailable);

    bool hidesOnClose() const { return hidesOnClose_; }

    // Ends the program. Closes are let through first: newer Qt closes every
    // window when asked to quit, and one that refused would cancel the quit.
    void quit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &window_;
    bool hidesOnClose_;
};

} // namespace ombrix
