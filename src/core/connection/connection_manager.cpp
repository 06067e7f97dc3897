#include "core/connection/connection_manager.h"

#include "core/common/dependency_container.h"
#include "core/connection/shared_connect_data.h"
#include "core/log/xlog.h"

#include <QTimer>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("ConnectionManager");

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}
} // namespace

ConnectionManager::ConnectionManager(DependencyContainer &container, std::chrono::milliseconds heartbeatTimeout,
                                     QObject *parent)
    : QObject(parent)
    , container_(container)
    , heartbeatTimeout_(heartbeatTimeout)
{
}

void ConnectionManager::onDeviceConnected(const std::optional<QString> &deviceName,
                                          const std::optional<QString> &deviceUuid)
{
    if (isBlank(deviceName) || isBlank(deviceUuid))
        return;
    _notifyDeviceConnected(*deviceUuid, *deviceName);
    _startMonitorHeartbeat(*deviceUuid);
}

void ConnectionManager::onHeartbeatReceived(const std::optional<QString> &uuid)
{
    if (isBlank(uuid))
        return;
    _startMonitorHeartbeat(*uuid);
}

void ConnectionManager::_notifyDeviceConnected(const QString &deviceUuid, const QString &deviceName)
{
    XLog::d(QStringLiteral("_notifyDataUpdate ") + XLog::outside(deviceName), kTag);
    if (SharedConnectData *data = connectData())
        data->setConnectedDevice(deviceUuid, deviceName);
}

void ConnectionManager::_startMonitorHeartbeat(const QString &deviceUuid)
{
    QTimer *&watch = watches_[deviceUuid];
    if (!watch) {
        watch = new QTimer(this);
        watch->setSingleShot(true);
        watch->setInterval(heartbeatTimeout_);
        connect(watch, &QTimer::timeout, this, [this, deviceUuid] { _onWatchExpired(deviceUuid); });
    }
    watch->start(); // restarts a running watch
}

void ConnectionManager::_onWatchExpired(const QString &deviceUuid)
{
    if (QTimer *watch = watches_.take(deviceUuid))
        watch->deleteLater();
    // Also when the phone was never listed (a ping alone arms a watch):
    // observers are told of every removal.
    if (SharedConnectData *data = connectData())
        data->removeConnectedDevice(deviceUuid);
}

SharedConnectData *ConnectionManager::connectData() const
{
    // Registered by the home page before the server starts; absent only in a
    // program that never built it, where there is nothing to show.
    if (!container_.contains<SharedConnectData>())
        return nullptr;
    return container_.find<SharedConnectData>().get();
}

} // namespace ombrix
