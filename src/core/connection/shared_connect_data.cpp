/*
 * Keeps an ordered list of phones, one entry per UUID when filled through setConnectedDevice, and
 * signals after each write, so directly connected slots already read the new list.
 */
#include "core/connection/shared_connect_data.h"

#include <algorithm>

namespace ombrix {

SharedConnectData::SharedConnectData(QObject *parent)
    : QObject(parent)
{
}

void SharedConnectData::setConnectedDevice(const QString &uuid, const QString &name)
{
    const auto it = std::find_if(connectedDevices_.begin(), connectedDevices_.end(),
                                 [&](const ConnectedDevice &device) { return device.uuid == uuid; });
    // An update touches only the name, so alsoSeenAt keeps what the last setConnectedDevices() put
    // there.
    if (it == connectedDevices_.end())
        connectedDevices_.append({uuid, name});
    else
        it->name = name;
    emit connectedDevicesChanged();
}

void SharedConnectData::setConnectedDevices(QList<ConnectedDevice> devices)
{
    // Taken as given: entries sharing a UUID are not merged.
    connectedDevices_ = std::move(devices);
    emit connectedDevicesChanged();
}

void SharedConnectData::removeConnectedDevice(const QString &uuid)
{
    connectedDevices_.removeIf([&](const ConnectedDevice &device) { return device.uuid == uuid; });
    emit connectedDevicesChanged();
}

} // namespace ombrix
