#pragma once

#include "core/database/asset_check.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

namespace ombrix::database {

class StoreThread;

// The store as a check of the backup sees it. Every call blocks: call them
// from the checking worker, never from the main thread. Reads go through a
// read-only connection of this object's own (one thread at a time), so a
// pass never queues the catalogue's reads; writes are jobs of the store
// thread, so the file keeps one writer and an upload's commit never meets a
// lock held by the check.
class CheckRecords {
public:
    // One record and what was kept of it; `state` absent when it has never
    // been looked at (a record of an earlier version).
    struct Row {
        qint64 id = 0;
        QString savedPath;
        std::optional<qint64> size;
        std::optional<qint64> mtimeNs;
        std::optional<ContentHash> hash;
        std::optional<CheckState> state;
        bool resent = false; // a phone sent it again: the new record stands for it
    };

    // What a check found; written only when it differs from what was kept.
    struct Finding {
        qint64 id = 0;
        std::optional<qint64> size;
        std::optional<qint64> mtimeNs;
        std::optional<ContentHash> hash;
        CheckState state = CheckState::Intact;
    };

    // A record held back from the phone, for the window and the command line.
    struct Affected {
        qint64 id = 0;
        QString savedPath;
        CheckState state = CheckState::Missing;
        bool resent = false;
    };

    struct Summary {
        qint64 records = 0; // those the phone is told of
        qint64 missing = 0; // held back and not sent again
        qint64 damaged = 0;
        std::optional<qint64> lastQuickMs; // the end of the last complete pass of each kind
        std::optional<qint64> lastFullMs;
        qint64 notJudged = 0; // left out by the last complete pass: their folder was away
    };

    // `writer` is the store's own thread, whose connection has the schema
    // of this version; `path` the store file.
    CheckRecords(StoreThread &writer, QString path);
    // For a process that has no store of its own open (the command line):
    // opens the file at `path`, bringing its schema up to date.
    static std::unique_ptr<CheckRecords> openFile(const QString &path);
    ~CheckRecords();
    CheckRecords(const CheckRecords &) = delete;
    CheckRecords &operator=(const CheckRecords &) = delete;

    qint64 recordCount();
    // Up to `limit` records with ids above `afterId`, ascending.
    std::vector<Row> rowsAfter(qint64 afterId, int limit);
    // In one transaction.
    void write(const std::vector<Finding> &findings);

    // The names the passes keep their place and times under, in the file.
    static constexpr const char *kFullCursor = "full cursor"; // the last record a stopped full pass read
    static constexpr const char *kQuickDone = "quick done";   // the end of the last complete pass of each kind
    static constexpr const char *kFullDone = "full done";
    static constexpr const char *kNotJudged = "not judged"; // left out by the last complete pass

    // Named positions and times of the passes (the names above).
    std::optional<qint64> progress(const char *name);
    void setProgress(const char *name, std::optional<qint64> value);

    Summary summary();
    // Held back first, then those sent again; at most `limit`.
    std::vector<Affected> affected(int limit);

private:
    SQLite::Database &reader();

    StoreThread *writer_;
    std::unique_ptr<StoreThread> ownWriter_;
    QString path_;
    std::unique_ptr<SQLite::Database> reader_;
};

} // namespace ombrix::database
