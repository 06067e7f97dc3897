#include "core/identity/device_info_utils.h"

#include "core/identity/local_addresses.h"

namespace ombrix {

DeviceInfoUtils::DeviceInfoUtils(std::unique_ptr<DeviceInfoBackend> backend)
    : backend_(std::move(backend))
{
}

QCoro::Task<QStringList> DeviceInfoUtils::getLocalAddressList()
{
    co_return usableIpv4Addresses(backend_->networkInterfaces());
}

QCoro::Task<QString> DeviceInfoUtils::getDeviceName()
{
    // A copy: QCoro's co_return moves from any lvalue that is not const, and
    // the cache would be empty for the next caller.
    if (cachedDeviceName != QLatin1String("Unknown"))
        co_return QString(cachedDeviceName);
    // A throwing query leaves the cache alone, so the next call asks again.
    auto name = backend_->deviceName();
    cachedDeviceName = name;
    co_return name;
}

QCoro::Task<QString> DeviceInfoUtils::getDeviceUUID()
{
    if (!cachedDeviceUuid.isEmpty())
        co_return QString(cachedDeviceUuid);
    auto uuid = backend_->deviceUuid();
    cachedDeviceUuid = uuid;
    co_return uuid;
}

} // namespace ombrix
