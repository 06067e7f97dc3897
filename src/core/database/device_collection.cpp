/*
 * Runs each Device operation as a job on the store thread and hands its result back through
 * takeResult. Arguments move into the job's lambda, because the job may run after the calling
 * method has returned. Writes open a transaction that rolls back when an exception leaves the job
 * before the commit.
 */
#include "core/database/device_collection.h"

#include "core/database/commit_fault.h"
#include "core/database/sql_values.h"
#include "core/database/store_thread.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <stdexcept>

namespace ombrix::database {

QCoro::Task<qint64> DeviceCollection::insert(Device device)
{
    return takeResult(thread_->run([device = std::move(device)](SQLite::Database &db) {
        // Refused before the transaction opens, so a record that already has an id never reaches
        // the table.
        if (device.id != kAssignOnInsertId)
            throw std::invalid_argument("only new Device records are inserted; records are never updated");
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db, "INSERT INTO Device (deviceName, deviceUuid, platform) VALUES (?1, ?2, ?3)");
        sql::bindText(insert, 1, device.deviceName);
        sql::bindText(insert, 2, device.deviceUuid);
        sql::bindText(insert, 3, device.platform);
        insert.exec();
        // Read before the commit, while this insert is still the connection's latest one.
        const qint64 id = db.getLastInsertRowid();
        CommitFault::commit(transaction);
        return id;
    }));
}

QCoro::Task<qint64> DeviceCollection::countByDeviceUuid(QString deviceUuid) const
{
    return takeResult(thread_->run([deviceUuid = std::move(deviceUuid)](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT COUNT(*) FROM Device WHERE deviceUuid = ?1");
        sql::bindText(query, 1, deviceUuid);
        // An aggregate without GROUP BY yields exactly one row, so the step needs no check: no
        // match reads as 0.
        query.executeStep();
        return qint64(query.getColumn(0).getInt64());
    }));
}

QCoro::Task<qint64> DeviceCollection::removeEmptyUuids()
{
    return takeResult(thread_->run([](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // Records with a NULL deviceUuid stay, since NULL = '' is not true in SQL.
        const qint64 removed = db.exec("DELETE FROM Device WHERE deviceUuid = ''");
        transaction.commit();
        return removed;
    }));
}

// The subquery finds the lowest and highest id of each uuid; the join loads the highest, and the
// order follows the lowest. With uuid A at ids 1 and 5 and uuid B at id 3, the result is record 5,
// then record 3. A NULL deviceUuid fails the <> test and is left out.
QCoro::Task<QList<Device>> DeviceCollection::latestPerUuid() const
{
    return takeResult(thread_->run([](SQLite::Database &db) {
        // Uses the deviceUuid index; a phone paired twice by an earlier
        // version counts once, by its newest name.
        SQLite::Statement query(db, "SELECT d.id, d.deviceName, d.deviceUuid, d.platform FROM Device d"
                                    " JOIN (SELECT deviceUuid, MIN(id) AS first, MAX(id) AS last FROM Device"
                                    "       WHERE deviceUuid <> '' GROUP BY deviceUuid) p ON d.id = p.last"
                                    " ORDER BY p.first");
        QList<Device> devices;
        while (query.executeStep()) {
            Device device;
            device.id = query.getColumn(0).getInt64();
            device.deviceName = sql::optionalText(query.getColumn(1));
            device.deviceUuid = sql::optionalText(query.getColumn(2));
            device.platform = sql::optionalText(query.getColumn(3));
            devices << device;
        }
        return devices;
    }));
}

QCoro::Task<qint64> DeviceCollection::removeByDeviceUuid(QString deviceUuid)
{
    return takeResult(thread_->run([deviceUuid = std::move(deviceUuid)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement remove(db, "DELETE FROM Device WHERE deviceUuid = ?1");
        sql::bindText(remove, 1, deviceUuid);
        // The number of rows deleted, 0 when no record carries the uuid.
        const qint64 removed = remove.exec();
        CommitFault::commit(transaction);
        return removed;
    }));
}

} // namespace ombrix::database
