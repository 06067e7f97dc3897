#pragma once

#include <QObject>

class QWidget;

namespace ombrix {

// What closing the main window does. With a tray icon to bring it back, a
// close (the window manager's button, Alt+F4) only hides the window, and the
// program keeps receiving uploads; without a tray, closing ends the program
// as it always did, until a tray appears. The window must outlive it.
class CloseToTray : public QObject {
    Q_OBJECT
public:
    CloseToTray(QWidget &window, bool trayAvailable);

    bool hidesOnClose() const { return hidesOnClose_; }
    // A tray icon has appeared since: closing hides from now on.
    void trayAppeared();

    // Ends the program. Closes are let through first: newer Qt closes every
    // window when asked to quit, and one that refused would cancel the quit.
    void quit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &window_;
    bool hidesOnClose_ = false;
    bool filtering_ = false;
};

} // namespace ombrix
