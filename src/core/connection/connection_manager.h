#pragma once

#include "core/common/process_instance.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QTimer;

namespace ombrix {

class DependencyContainer;
class SharedConnectData;

// Lists a phone in the connection state when its pairing is accepted, and
// takes it out again when its heartbeats stop. Each phone has a watch of its
// own: a ping re-arms only the watch of its UUID, and a phone that pairs again
// re-arms its existing watch instead of adding a second one.
class ConnectionManager : public QObject, public ProcessInstance<ConnectionManager> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHeartbeatTimeout = std::chrono::seconds(5);

    // The connection state is looked up in `container` each time it is needed:
    // the home page registers it there, after this object is built.
    explicit ConnectionManager(DependencyContainer &container,
                               std::chrono::milliseconds heartbeatTimeout = kHeartbeatTimeout,
                               QObject *parent = nullptr);

    // An accepted pairing. Ignored when either text is absent or empty.
    void onDeviceConnected(const std::optional<QString> &deviceName, const std::optional<QString> &deviceUuid);
    // A ping. Ignored when `uuid` is absent or empty; never lists a phone.
    void onHeartbeatReceived(const std::optional<QString> &uuid);

    // Whether a watch is armed for `uuid` (for tests and diagnostics).
    bool isWatching(const QString &uuid) const { return watches_.contains(uuid); }

private:
    void _notifyDeviceConnected(const QString &deviceUuid, const QString &deviceName);
    void _startMonitorHeartbeat(const QString &deviceUuid);
    void _onWatchExpired(const QString &deviceUuid);
    SharedConnectData *connectData() const;

    DependencyContainer &container_;
    std::chrono::milliseconds heartbeatTimeout_;
    QHash<QString, QTimer *> watches_; // children of this object
};

} // namespace ombrix
