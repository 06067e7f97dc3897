#pragma once

#include <QString>

class QFileDevice;

namespace ombrix {

// The few file-system steps that store an upload: writing its bytes, making
// them durable, giving the file its final name without ever replacing
// another file, and removing what a failed upload left. Every upload goes
// through the one installed object, so a test can make any step fail the way
// a disk does (EIO, ENOSPC, EROFS) and check what is left behind; the methods
// of this class are the real steps. Each call blocks on the disk: run them off
// the main thread.
class DiskCommit {
public:
    enum class RenameOutcome { Renamed, TargetExists, Failed };

    DiskCommit() = default;
    virtual ~DiskCommit() = default;
    DiskCommit(const DiskCommit &) = delete;
    DiskCommit &operator=(const DiskCommit &) = delete;

    // The installed steps: the real ones unless a test installed others.
    static DiskCommit &steps();
    // `steps` null puts the real ones back. The caller keeps ownership and
    // must not swap them while an upload is in flight.
    static void install(DiskCommit *steps);

    // Writes all of `data` to the open file.
    virtual bool write(QFileDevice &file, const char *data, qint64 size, QString *error);

    // Moves `from` to `to` in one step, unless something already has the name
    // `to`; then nothing changes and the outcome is TargetExists. Both paths
    // must be in the same folder (or at least on the same file system).
    virtual RenameOutcome renameNoReplace(const QString &from, const QString &to, QString *error);

    // Waits until the file's data has reached the disk.
    virtual bool flushFile(const QString &path, QString *error);
    // Waits until the folder's entries (a rename into it) have reached the disk.
    virtual bool flushFolder(const QString &path, QString *error);

    // Removes a file; a file that is not there counts as removed.
    virtual bool remove(const QString &path, QString *error);
};

} // namespace ombrix
