// DeviceInfoUtils::generateBroadcastInfo lives beside the announcement record
// so that identity/ stays free of discovery/.
#include "core/discovery/broadcast_info.h"
#include "core/identity/device_info_utils.h"

#include <stdexcept>

namespace ombrix {

QCoro::Task<QString> DeviceInfoUtils::generateBroadcastInfo()
{
    // The empty check must come before first(), which needs a non-empty list; the exception
    // reaches whoever awaits the task.
    const auto addresses = co_await getLocalAddressList();
    if (addresses.isEmpty())
        throw std::runtime_error("no usable IPv4 address to announce");
    co_return co_await generateBroadcastInfo(addresses.first());
}

// Taken by value, `ip` lives in the coroutine frame across the awaits below. It is announced as
// given, with no check here.
QCoro::Task<QString> DeviceInfoUtils::generateBroadcastInfo(QString ip)
{
    BroadcastInfo info;
    info.ip = std::move(ip);
    info.deviceName = co_await getDeviceName();
    info.platform = backend_->platform();
    info.deviceUuid = co_await getDeviceUUID();
    co_return info.toJsonText();
}

} // namespace ombrix
