#pragma once

#include <QString>

namespace ombrix {

// The few file-system steps that make a written file durable and give it its
// final name without ever replacing another file. Each call blocks on the
// disk: run them off the main thread.
class DiskCommit {
public:
    enum class RenameOutcome { Renamed, TargetExists, Failed };

    // Moves `from` to `to` in one step, unless something already has the name
    // `to`; then nothing changes and the outcome is TargetExists. Both paths
    // must be in the same folder (or at least on the same file system).
    static RenameOutcome renameNoReplace(const QString &from, const QString &to, QString *error);

    // Waits until the file's data has reached the disk.
    static bool flushFile(const QString &path, QString *error);
    // Waits until the folder's entries (a rename into it) have reached the disk.
    static bool flushFolder(const QString &path, QString *error);
};

} // namespace ombrix
