#include "core/connection/connection_manager.h"

#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "core/log/xlog.h"

#include <algorithm>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("ConnectionManager");

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}
} // namespace

// Rounded up, so the timer never fires before the time it waits for.
std::chrono::milliseconds ConnectionManager::until(TimePoint due) const
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - clock_());
    return std::max(left, std::chrono::milliseconds(0));
}

ConnectionManager::ConnectionManager(SharedConnectData &connected, std::chrono::milliseconds heartbeatTimeout,
                                     const TrustedPeers *peers, Clock clock, QObject *parent)
    : QObject(parent)
    , connected_(connected)
    , peers_(peers)
    , heartbeatTimeout_(heartbeatTimeout)
    , clock_(std::move(clock))
{
    watch_.setSingleShot(true);
    watch_.setTimerType(Qt::PreciseTimer);
    connect(&watch_, &QTimer::timeout, this, &ConnectionManager::_onWatchDue);
    showLater_.setSingleShot(true);
    connect(&showLater_, &QTimer::timeout, this, &ConnectionManager::showNow);
}

void ConnectionManager::onDeviceConnected(const std::optional<QString> &deviceName,
                                          const std::optional<QString> &deviceUuid)
{
    if (isBlank(deviceName) || isBlank(deviceUuid))
        return;
    // Must come first: the next call creates a missing hash entry, after which the phone would
    // look known and never enter `listed_`.
    _notifyDeviceConnected(*deviceUuid, *deviceName);
    _startMonitorHeartbeat(*deviceUuid);
}

void ConnectionManager::onHeartbeatReceived(const std::optional<QString> &uuid)
{
    if (isBlank(uuid))
        return;
    const auto phone = phones_.find(*uuid);
    if (phone == phones_.end())
        return;
    // A later deadline: the timer, armed for an earlier one, finds it when it fires.
    phone->deadline = clock_() + heartbeatTimeout_;
    if (refreshAddresses(*uuid, *phone))
        show();
}

void ConnectionManager::onDeviceForgotten(const QString &uuid)
{
    if (phones_.remove(uuid) == 0)
        return;
    listed_.removeOne(uuid);
    show();
}

void ConnectionManager::_notifyDeviceConnected(const QString &deviceUuid, const QString &deviceName)
{
    XLog::d(QStringLiteral("_notifyDataUpdate ") + XLog::outside(deviceName), kTag);
    if (!phones_.contains(deviceUuid))
        listed_.append(deviceUuid);
    Phone &phone = phones_[deviceUuid];
    phone.name = deviceName;
    refreshAddresses(deviceUuid, phone);
    show();
}

void ConnectionManager::_startMonitorHeartbeat(const QString &deviceUuid)
{
    // A phone that pairs again keeps its one deadline, pushed back.
    const TimePoint deadline = clock_() + heartbeatTimeout_;
    phones_[deviceUuid].deadline = deadline;
    if (!watch_.isActive() || deadline < watchDue_)
        armWatchFor(deadline);
}

void ConnectionManager::_onWatchDue()
{
    const TimePoint now = clock_();
    bool removed = false;
    std::optional<TimePoint> next;
    for (auto phone = phones_.begin(); phone != phones_.end();) {
        if (phone->deadline <= now) {
            listed_.removeOne(phone.key());
            phone = phones_.erase(phone);
            removed = true;
            continue;
        }
        next = next ? std::min(*next, phone->deadline) : phone->deadline;
        ++phone;
    }
    if (next)
        armWatchFor(*next);
    if (removed)
        show();
}

void ConnectionManager::checkNow()
{
    if (watch_.isActive() && clock_() >= watchDue_) {
        watch_.stop();
        _onWatchDue();
    }
    if (showLater_.isActive() && lastShown_ && clock_() >= *lastShown_ + kShowAtMostEvery) {
        showLater_.stop();
        showNow();
    }
}

void ConnectionManager::armWatchFor(TimePoint due)
{
    watchDue_ = due;
    watch_.start(until(due));
}

bool ConnectionManager::refreshAddresses(const QString &uuid, Phone &phone) const
{
    if (!peers_)
        return false;
    QStringList others;
    for (const QHostAddress &address : peers_->otherAddresses(uuid))
        others << address.toString();
    if (others == phone.alsoSeenAt)
        return false;
    phone.alsoSeenAt = others;
    return true;
}

void ConnectionManager::show()
{
    if (showLater_.isActive())
        return;
    const TimePoint now = clock_();
    if (!lastShown_ || now >= *lastShown_ + kShowAtMostEvery)
        return showNow();
    showLater_.start(until(*lastShown_ + kShowAtMostEvery));
}

void ConnectionManager::showNow()
{
    lastShown_ = clock_();
    QList<ConnectedDevice> devices;
    for (const QString &uuid : std::as_const(listed_)) {
        const Phone &phone = *phones_.constFind(uuid);
        devices.append({uuid, phone.name, phone.alsoSeenAt});
    }
    if (devices != connected_.connectedDevices())
        connected_.setConnectedDevices(std::move(devices));
}

} // namespace ombrix
