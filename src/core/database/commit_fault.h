#pragma once

namespace SQLite {
class Transaction;
}

namespace ombrix::database {

// Commits a write job's transaction. A test can make the Nth commit from
// now fail with one of SQLite's own result codes (SQLITE_FULL, SQLITE_IOERR,
// SQLITE_BUSY, ...), the way a full or failing disk or a locked file makes a
// real commit fail: the job throws SQLite::Exception and the transaction is
// rolled back, so the record is not stored.
class CommitFault {
public:
    // `nth` 1 is the next commit; `sqliteCode` 0 clears the fault.
    static void failCommit(int nth, int sqliteCode);
    static void clear() { failCommit(0, 0); }

    // Called on the store thread instead of `transaction.commit()`.
    static void commit(SQLite::Transaction &transaction);
};

} // namespace ombrix::database
