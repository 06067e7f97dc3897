#include "api/paired_devices.h"

#include "database/my_database.h"

namespace ombrix {

StoredPairedDevices::StoredPairedDevices(database::MyDataBase &database)
    : database_(&database)
{
}

QCoro::Task<qint64> StoredPairedDevices::countByDeviceUuid(QString deviceUuid)
{
    database::Store *store = co_await database_->database();
    co_return co_await store->devices().countByDeviceUuid(std::move(deviceUuid));
}

QCoro::Task<> StoredPairedDevices::insert(database::Device device)
{
    database::Store *store = co_await database_->database();
    co_await store->devices().insert(std::move(device));
}

} // namespace ombrix
