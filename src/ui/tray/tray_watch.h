#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ombrix {

// Tells when the desktop gets a system tray: at a start at login the panel
// may come up after the program, and a user may turn a tray on later (the
// AppIndicator extension on GNOME). Asks every kInterval until there is one,
// then stops: a tray that goes away again is the desktop's business.
class TrayWatch : public QObject {
    Q_OBJECT
public:
    using Check = std::function<bool()>;

    static constexpr std::chrono::milliseconds kInterval{10000};

    explicit TrayWatch(Check trayAvailable, std::chrono::milliseconds interval = kInterval, QObject *parent = nullptr);

    // Whether a tray was there at the last look.
    bool available() const { return available_; }

signals:
    // Once, when a tray is found after a look that found none.
    void appeared();

private:
    void look();

    Check trayAvailable_;
    QTimer timer_;
    bool available_ = false;
};

} // namespace ombrix
