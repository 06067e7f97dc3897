#pragma once

#include "core/identity/device_info_backend.h"

#include <memory>

namespace ombrix {

// What every real system shares: Qt enumerates the interfaces and the build
// knows its platform. Each system supplies the name and UUID queries.
class SystemDeviceInfoBackend : public DeviceInfoBackend {
public:
    QList<NetworkInterfaceEntry> networkInterfaces() const override;
    QString platform() const override;
};

// The backend of the system this build runs on.
std::unique_ptr<DeviceInfoBackend> makeSystemDeviceInfoBackend();

} // namespace ombrix
