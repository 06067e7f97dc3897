#pragma once

#include <QString>

#include <optional>

namespace ombrix {

// A file that a check found damaged, moved out of the way of the copy the
// phone sends again. Blocks on the disk: call it from a worker.
class DamagedFiles {
public:
    // Moves the file at `path` into the ".damaged" folder of `backupFolder`
    // under its own name (or the first free "name (n).ext"), never replacing
    // anything, and flushes both folders. Only while the file still has the
    // modification time `recordedMtimeNs` that it was judged by: one edited
    // since is the user's and stays. True when `path` is free afterwards
    // (moved, or nothing there).
    static bool moveAside(const QString &path, std::optional<qint64> recordedMtimeNs, const QString &backupFolder,
                          QString *error);
};

// The modification time of the file at `path` in nanoseconds, and its size;
// absent when there is no plain file there (a link is not followed).
struct FileStamp {
    qint64 size = 0;
    qint64 mtimeNs = 0;
    static std::optional<FileStamp> of(const QString &path);
};

} // namespace ombrix
