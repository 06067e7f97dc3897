/*
 * Stores when and at which address a phone was last heard, as jobs on the store thread. record()
 * clears out old rows and writes the new one in a single transaction, so a failed commit undoes
 * both; heardSince() reads rows back by time.
 */
#include "core/database/phone_address_collection.h"

#include "core/database/commit_fault.h"
#include "core/database/sql_values.h"
#include "core/database/store_thread.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace ombrix::database {

QCoro::Task<qint64> PhoneAddressCollection::record(PhoneAddress heard, qint64 forgetBefore)
{
    return takeResult(thread_->run([heard = std::move(heard), forgetBefore](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // Deleting comes first, so the row stored below stays even if its own lastHeard lies
        // before the cut. The bound is exclusive: with forgetBefore 100, a row at 99 goes and one
        // at 100 stays.
        SQLite::Statement stale(db, "DELETE FROM PhoneAddress WHERE lastHeard < ?1");
        stale.bind(1, int64_t(forgetBefore));
        // Counts the stale rows alone; a row that the upsert replaces is not included.
        const qint64 removed = stale.exec();
        SQLite::Statement upsert(db, "INSERT OR REPLACE INTO PhoneAddress (deviceUuid, address, lastHeard)"
                                     " VALUES (?1, ?2, ?3)");
        upsert.bind(1, heard.deviceUuid.toStdString());
        upsert.bind(2, heard.address.toStdString());
        upsert.bind(3, int64_t(heard.lastHeard));
        upsert.exec();
        CommitFault::commit(transaction);
        return removed;
    }));
}

QCoro::Task<std::vector<PhoneAddress>> PhoneAddressCollection::heardSince(qint64 since) const
{
    return takeResult(thread_->run([since](SQLite::Database &db) {
        // Oldest first, with an inclusive bound: a since of 100 returns a row last heard at 100.
        SQLite::Statement query(db, "SELECT deviceUuid, address, lastHeard FROM PhoneAddress WHERE lastHeard >= ?1"
                                    " ORDER BY lastHeard");
        query.bind(1, int64_t(since));
        std::vector<PhoneAddress> rows;
        while (query.executeStep())
            rows.push_back(
                {sql::text(query.getColumn(0)), sql::text(query.getColumn(1)), qint64(query.getColumn(2).getInt64())});
        return rows;
    }));
}

QCoro::Task<qint64> PhoneAddressCollection::forget(QString deviceUuid)
{
    return takeResult(thread_->run([deviceUuid = std::move(deviceUuid)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement remove(db, "DELETE FROM PhoneAddress WHERE deviceUuid = ?1");
        remove.bind(1, deviceUuid.toStdString());
        // Stays 0 when the phone has no row, which is not treated as an error.
        const qint64 removed = remove.exec();
        CommitFault::commit(transaction);
        return removed;
    }));
}

} // namespace ombrix::database
