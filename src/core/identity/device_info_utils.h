#pragma once

#include "core/identity/device_info_backend.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace ombrix {

// Who and where this desktop is: its usable IPv4 addresses, its name and its
// UUID. The name and UUID are asked of the system once and then kept for the
// run; the addresses are enumerated on every call because networks come and go.
class DeviceInfoUtils {
public:
    explicit DeviceInfoUtils(std::unique_ptr<DeviceInfoBackend> backend);

    // May be empty. The first address is the one the desktop serves and
    // announces.
    QCoro::Task<QStringList> getLocalAddressList();
    QCoro::Task<QString> getDeviceName();
    QCoro::Task<QString> getDeviceUUID();

    // The announcement's JSON text. Throws std::runtime_error when there is
    // no usable address. Defined with the announcement record in discovery/.
    QCoro::Task<QString> generateBroadcastInfo();
    // The same around a known address.
    QCoro::Task<QString> generateBroadcastInfo(QString ip);

private:
    std::unique_ptr<DeviceInfoBackend> backend_;
    // "Unknown" doubles as "not asked yet": a system that reports that very
    // name is asked again on every call.
    QString cachedDeviceName = QStringLiteral("Unknown");
    QString cachedDeviceUuid;
};

} // namespace ombrix
