#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ombrix {

// Follows the address the desktop serves and announces on: the first usable
// local IPv4 address (DeviceInfoUtils::getLocalAddressList), which comes and
// goes with Wi-Fi, DHCP leases and docks.
//
// It asks every kPollInterval. One enumeration is a netlink dump on Linux
// (about 0.15 ms measured on a busy build machine, so under 0.01% of a core
// at this pace), the announcer already makes one every cycle, and a poll sees
// every change the enumeration can see, on every system, whoever configures
// the network. Qt's QNetworkInformation only tells reachability
// (through NetworkManager where there is one), not which address changed, and
// a netlink listener would be Linux code of its own beside the enumeration it
// would still have to call.
class LocalAddressWatch : public QObject {
    Q_OBJECT
public:
    using Source = std::function<QCoro::Task<QStringList>()>;

    // Short enough that a phone finds the desktop within seconds of a laptop's
    // Wi-Fi coming up after login.
    static constexpr std::chrono::milliseconds kPollInterval{2000};

    explicit LocalAddressWatch(Source addresses, std::chrono::milliseconds interval = kPollInterval,
                               QObject *parent = nullptr);

    // Looks now, then every interval, for the rest of the run.
    void start();
    // One look; emits addressChanged when the first address differs from the
    // last one seen, and after the very first look whatever it found. A look
    // while another is under way is skipped.
    QCoro::Task<> check();

    // The first usable address; empty while there is none (or before the first look).
    QString address() const { return address_; }

signals:
    // The address to serve and announce on; empty: there is no network.
    void addressChanged(const QString &address);

private:
    Source addresses_;
    QTimer timer_;
    QString address_;
    bool checking_ = false;
    bool looked_ = false;
};

} // namespace ombrix
