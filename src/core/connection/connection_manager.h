#pragma once

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

namespace ombrix {

class SharedConnectData;
class TrustedPeers;

// Lists a phone in the connection state when its pairing is accepted, and
// takes it out again when its heartbeats stop. Only listed phones are
// watched: each has a deadline in one table, and one timer waits for the
// earliest of them. A heartbeat for a phone that is not listed, whatever its
// UUID, changes nothing and costs a hash lookup, so a flood of heartbeats
// with made-up UUIDs arms nothing and redraws nothing. A phone that pairs
// again keeps its one deadline, pushed back. Changes reach the connection
// state (and so the side bar) at most every kShowAtMostEvery, the first at
// once, several within that time together.
class ConnectionManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHeartbeatTimeout = std::chrono::seconds(5);
    static constexpr std::chrono::milliseconds kShowAtMostEvery = std::chrono::milliseconds(250);

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Writes the connected phones into `connected`, which outlives it.
    // `peers`, when given, says from which other addresses a listed phone's
    // UUID is heard at the same time. `clock` tells the time of the deadlines
    // and of the last change shown; a test's own clock moves with checkNow().
    explicit ConnectionManager(SharedConnectData &connected,
                               std::chrono::milliseconds heartbeatTimeout = kHeartbeatTimeout,
                               const TrustedPeers *peers = nullptr, Clock clock = &std::chrono::steady_clock::now,
                               QObject *parent = nullptr);

    // Does at once what the timers do when they fire: drops the phones whose
    // deadline has passed and shows a change held back that is due, by the
    // clock's time. For a test's clock; the timers do it otherwise.
    void checkNow();

    // An accepted pairing. Ignored when either text is absent or empty.
    void onDeviceConnected(const std::optional<QString> &deviceName, const std::optional<QString> &deviceUuid);
    // A ping. Ignored when `uuid` is absent or empty, or not listed; never lists a phone.
    void onHeartbeatReceived(const std::optional<QString> &uuid);
    // The user forgot the phone: unlisted at once.
    void onDeviceForgotten(const QString &uuid);

    // For tests and diagnostics.
    bool isWatching(const QString &uuid) const { return phones_.contains(uuid); }
    qsizetype watchCount() const { return phones_.size(); }
    bool isTimerArmed() const { return watch_.isActive(); }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Phone {
        QString name;
        TimePoint deadline;
        QStringList alsoSeenAt;
    };

    void _notifyDeviceConnected(const QString &deviceUuid, const QString &deviceName);
    void _startMonitorHeartbeat(const QString &deviceUuid);
    void _onWatchDue();
    void armWatchFor(TimePoint due);
    std::chrono::milliseconds until(TimePoint due) const;
    bool refreshAddresses(const QString &uuid, Phone &phone) const;
    void show();
    void showNow();
    SharedConnectData &connected_;
    const TrustedPeers *peers_;
    std::chrono::milliseconds heartbeatTimeout_;
    QHash<QString, Phone> phones_; // listed phones, by UUID
    QList<QString> listed_;        // their UUIDs in the order they were listed
    QTimer watch_;                 // for the earliest deadline
    TimePoint watchDue_;
    QTimer showLater_;
    std::optional<TimePoint> lastShown_;
    Clock clock_;
};

} // namespace ombrix
