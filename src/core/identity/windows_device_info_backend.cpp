#include "core/identity/windows_device_info_backend.h"

#ifdef Q_OS_WIN

#include "core/identity/system_query_error.h"

#include <windows.h>

#include <vector>

namespace ombrix {
namespace {

QString fullyQualifiedComputerName()
{
    // The first call only asks for the size, terminating null included.
    DWORD size = 0;
    if (!GetComputerNameExW(ComputerNameDnsFullyQualified, nullptr, &size)) {
        const DWORD error = GetLastError();
        if (error != ERROR_MORE_DATA)
            throw SystemQueryError("GetComputerNameExW", error);
    }
    std::vector<wchar_t> buffer(size + 1, L'\0');
    size = static_cast<DWORD>(buffer.size());
    if (!GetComputerNameExW(ComputerNameDnsFullyQualified, buffer.data(), &size))
        throw SystemQueryError("GetComputerNameExW", GetLastError());
    // On success `size` no longer counts the terminating null.
    return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(size));
}

} // namespace

QString WindowsDeviceInfoBackend::deviceName()
{
    return fullyQualifiedComputerName();
}

QString WindowsDeviceInfoBackend::deviceUuid()
{
    return fullyQualifiedComputerName();
}

} // namespace ombrix

#endif
