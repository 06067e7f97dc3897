#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "core/identity/system_device_info_backend.h"

namespace ombrix {

// Windows has no separate machine identity here: the fully qualified DNS
// computer name serves as both name and UUID, so two computers with the same
// name announce the same UUID.
class WindowsDeviceInfoBackend : public SystemDeviceInfoBackend {
public:
    QString deviceName() override;
    QString deviceUuid() override;
};

} // namespace ombrix

#endif
