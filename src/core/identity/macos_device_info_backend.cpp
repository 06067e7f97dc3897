/*
 * Answers the macOS name and UUID queries. Both go through one helper, because the computer name
 * also stands in when the system reports no hardware UUID.
 */
#include "core/identity/macos_device_info_backend.h"

#ifdef Q_OS_MACOS

#include "core/identity/system_query_error.h"

#include <QSysInfo>

#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>

namespace ombrix {
namespace {

QString computerName()
{
    const CFStringRef name = SCDynamicStoreCopyComputerName(nullptr, nullptr);
    if (!name)
        throw SystemQueryError("SCDynamicStoreCopyComputerName", static_cast<std::uint32_t>(SCError()));
    const auto text = QString::fromCFString(name);
    // A Copy function hands its caller ownership, so the string is released once its text is
    // converted.
    CFRelease(name);
    return text;
}

} // namespace

QString MacosDeviceInfoBackend::deviceName()
{
    return computerName();
}

QString MacosDeviceInfoBackend::deviceUuid()
{
    // Qt reads the platform expert's IOPlatformUUID here.
    const auto hardwareUuid = QString::fromLatin1(QSysInfo::machineUniqueId());
    // A failed name query can therefore throw from here too.
    return hardwareUuid.isEmpty() ? computerName() : hardwareUuid;
}

} // namespace ombrix

#endif
