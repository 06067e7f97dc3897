#pragma once

#include "ui/desktop/firewall_probe.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace ombrix {

class LocalAddressWatch;

// Whether the window should say that a firewall may be keeping phones out:
// only when nothing has reached the server for kQuiet since it began to
// listen on its address, and a firewall is on. A request that gets through
// ends it for that address; a new address starts the wait again (another
// network may sit behind another firewall zone). Never touches the firewall.
class FirewallHint : public QObject {
    Q_OBJECT
public:
    // A phone that has found the desktop talks to it within seconds; a few
    // minutes of nothing is worth a word, and not sooner.
    static constexpr std::chrono::milliseconds kQuiet = std::chrono::minutes(3);

    FirewallHint(const LocalAddressWatch &network, FirewallProbe &probe, std::chrono::milliseconds quiet = kQuiet,
                 QObject *parent = nullptr);

    bool shown() const { return shown_; }
    // Which firewall the hint is about, while it is shown.
    Firewall firewall() const { return firewall_; }

    // A request reached the server.
    void requestArrived();

signals:
    void shownChanged(bool shown);

private:
    void follow(const QString &address);
    QCoro::Task<> quietTooLong();
    void show(bool shown);

    const LocalAddressWatch &network_;
    FirewallProbe &probe_;
    QTimer quiet_;
    bool reached_ = false;
    bool shown_ = false;
    Firewall firewall_ = Firewall::None;
};

} // namespace ombrix
