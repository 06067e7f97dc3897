/*
 * Supplies the device information that needs no system-specific query, and picks the concrete
 * backend at compile time. The includes and the factory split the systems the same way, so a
 * system added to one must be added to the other. Whatever is neither Windows nor macOS gets the
 * Linux backend.
 */
#include "core/identity/system_device_info_backend.h"

#include "core/identity/running_platform.h"

#if defined(Q_OS_WIN)
#include "core/identity/windows_device_info_backend.h"
#elif defined(Q_OS_MACOS)
#include "core/identity/macos_device_info_backend.h"
#else
#include "core/identity/linux_device_info_backend.h"
#endif

#include <QNetworkInterface>

namespace ombrix {

QList<NetworkInterfaceEntry> SystemDeviceInfoBackend::networkInterfaces() const
{
    QList<NetworkInterfaceEntry> entries;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const auto &interface : interfaces) {
        // An interface without addresses still yields an entry, and flags pass through unfiltered.
        NetworkInterfaceEntry entry{interface.name(), {}, interface.flags()};
        const auto addressEntries = interface.addressEntries();
        for (const auto &addressEntry : addressEntries)
            entry.addresses << addressEntry.ip();
        entries << entry;
    }
    return entries;
}

QString SystemDeviceInfoBackend::platform() const
{
    return runningPlatform();
}

std::unique_ptr<DeviceInfoBackend> makeSystemDeviceInfoBackend()
{
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsDeviceInfoBackend>();
#elif defined(Q_OS_MACOS)
    return std::make_unique<MacosDeviceInfoBackend>();
#else
    return std::make_unique<LinuxDeviceInfoBackend>();
#endif
}

} // namespace ombrix
