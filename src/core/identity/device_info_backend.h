#pragma once

#include "core/identity/network_interface_entry.h"

#include <QList>
#include <QString>

namespace ombrix {

// The operating-system queries behind DeviceInfoUtils. Each call asks the
// system afresh; caching is the caller's business. A failing query throws.
class DeviceInfoBackend {
public:
    virtual ~DeviceInfoBackend() = default;

    // In the order the system reports them, with every address family.
    virtual QList<NetworkInterfaceEntry> networkInterfaces() const = 0;
    virtual QString deviceName() = 0;
    virtual QString deviceUuid() = 0;
    // "windows", "linux" or "macos".
    virtual QString platform() const = 0;
};

} // namespace ombrix
