#pragma once

#include <QtGlobal>

#ifdef Q_OS_MACOS

#include "core/identity/system_device_info_backend.h"

namespace ombrix {

// The computer name the user set in the sharing settings, and the hardware
// UUID of the machine when the system reports one.
class MacosDeviceInfoBackend : public SystemDeviceInfoBackend {
public:
    QString deviceName() override;
    QString deviceUuid() override;
};

} // namespace ombrix

#endif
