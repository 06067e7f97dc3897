#include "core/pairing/paired_devices.h"

#include "core/api/handler_attempt.h"

#include "core/database/my_database.h"
#include "core/log/xlog.h"

namespace ombrix {

StoredPairedDevices::StoredPairedDevices(database::MyDataBase &database)
    : database_(&database)
{
}

QCoro::Task<qint64> StoredPairedDevices::countByDeviceUuid(QString deviceUuid)
{
    database::Store *opened = co_await store();
    co_return co_await opened->devices().countByDeviceUuid(std::move(deviceUuid));
}

QCoro::Task<> StoredPairedDevices::insert(database::Device device)
{
    database::Store *opened = co_await store();
    co_await opened->devices().insert(std::move(device));
}

QCoro::Task<database::Store *> StoredPairedDevices::store()
{
    database::Store *opened = co_await database_->database();
    if (cleanedUp_)
        co_return opened;
    // Once per run, whatever the outcome: an empty UUID is never looked up,
    // so a record that stays is only untidy.
    cleanedUp_ = true;
    const QString tag = QStringLiteral("StoredPairedDevices");
    const auto removed = co_await attempt(opened->devices().removeEmptyUuids());
    if (removed.failed())
        XLog::d(QStringLiteral("paired phones without a UUID not removed: ") + removed.error, tag);
    else if (*removed.value > 0)
        XLog::d(QStringLiteral("removed %1 paired phone(s) without a UUID").arg(*removed.value), tag);
    co_return opened;
}

} // namespace ombrix
