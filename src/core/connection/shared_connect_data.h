#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ombrix {

struct ConnectedDevice {
    QString uuid;
    QString name;
    // Other addresses its UUID was heard from at the same time, besides the
    // one it was heard from first: someone else may have overheard the UUID.
    QStringList alsoSeenAt = {};

    friend bool operator==(const ConnectedDevice &, const ConnectedDevice &) = default;
};

// Which phones are connected right now: device UUID → device name, in the order
// the phones were first added. There is one of these per process, kept in the
// dependency container, so the side bar and the connection monitor see the same
// state.
class SharedConnectData : public QObject {
    Q_OBJECT
public:
    explicit SharedConnectData(QObject *parent = nullptr);

    const QList<ConnectedDevice> &connectedDevices() const { return connectedDevices_; }

    // A UUID seen before keeps its place in the order and takes the new name.
    void setConnectedDevice(const QString &uuid, const QString &name);
    void removeConnectedDevice(const QString &uuid);
    // The whole list at once, with one notification.
    void setConnectedDevices(QList<ConnectedDevice> devices);

signals:
    // Emitted for every write and every removal, also when nothing changed:
    // readers redraw from the map rather than compare old and new.
    void connectedDevicesChanged();

private:
    QList<ConnectedDevice> connectedDevices_;
};

} // namespace ombrix
