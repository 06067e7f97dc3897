#pragma once

#include "core/database/check_records.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace ombrix::check {

enum class PassKind {
    Quick, // each file's presence, size and modification time (a stat each)
    Full,  // every byte read and hashed again
};

// Which backup folders there are and whether each is there now (its marker
// holds its id). The records of a folder that is not available are not
// judged: a drive that is away has lost nothing.
struct CheckFolders {
    std::function<QStringList()> known;
    std::function<bool(const QString &folder)> isAvailable;
};

// How a pass is steered from outside, from any thread.
struct CheckControl {
    std::atomic<bool> stop{false};
    // A full pass waits while this says uploads or downloads are running.
    std::function<bool()> transfersRunning;
    // How often a waiting pass looks again.
    std::chrono::milliseconds pauseStep{250};
    // Called on the pass's thread after each batch of records.
    std::function<void(qint64 done, qint64 total)> progress;
};

struct PassReport {
    PassKind kind = PassKind::Quick;
    bool completed = false; // false: stopped, to go on from its place next time (full)
    qint64 records = 0;
    qint64 intact = 0;
    qint64 missing = 0;
    qint64 damaged = 0;
    qint64 edited = 0;    // changed on this computer: its new size, time and hash kept
    qint64 notJudged = 0; // in a backup folder that is not available
    qint64 newlyHeld = 0; // found missing or damaged by this pass
    qint64 hashedBytes = 0;
    std::chrono::milliseconds paused{0};
};

// One pass over every record, in id order, on the calling thread (a worker:
// it blocks on the disk). Writes only what changed, in batches; a full pass
// keeps its place in the store after each batch, so a restart goes on from
// there. Never writes into a backup folder.
class CheckPass {
public:
    static PassReport run(database::CheckRecords &records, const CheckFolders &folders, PassKind kind,
                          CheckControl &control);
};

} // namespace ombrix::check
