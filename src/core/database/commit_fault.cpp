#include "core/database/commit_fault.h"

#include "core/database/store_commits.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <atomic>

namespace ombrix::database {

namespace {

// Set by a test on the main thread, read by the store thread. Both in one
// word so that a commit never sees one half of an earlier setting.
std::atomic<long long> fault{0}; // (commits to go << 32) | result code

} // namespace

void CommitFault::failCommit(int nth, int sqliteCode)
{
    fault.store(nth > 0 && sqliteCode != 0 ? (static_cast<long long>(nth) << 32) | unsigned(sqliteCode) : 0);
}

void CommitFault::commit(SQLite::Transaction &transaction)
{
    // A list shared by readers that come after its scan began must not miss
    // this record: the count tells them the scan's snapshot is older.
    const StoreCommits::Committing committing;
    long long current = fault.load();
    while (current != 0) {
        const long long togo = current >> 32;
        const int code = int(current & 0xffffffff);
        const long long next = togo > 1 ? ((togo - 1) << 32) | unsigned(code) : 0;
        if (!fault.compare_exchange_weak(current, next))
            continue;
        if (togo == 1)
            throw SQLite::Exception(sqlite3_errstr(code), code);
        break;
    }
    transaction.commit();
}

} // namespace ombrix::database
