#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ombrix {

// The hidden marker file (kBackupFolderMarkerName) that makes a backup folder
// recognisable: it holds a random id that the preferences keep beside the
// folder's path. A drive's mount point while the drive is away, or a folder
// deleted and made again, has the same path but not the marker, so it is
// never taken for the folder the photos went to.
//
// Every function here blocks on the folder's disk (a network share may take
// minutes to answer): call them off the main thread and off the HTTP I/O
// thread.
class BackupFolderMarker {
public:
    enum class Found {
        NoFolder, // nothing, or no folder, at the path
        NoMarker, // a folder without a marker
        Marker,   // a marker; its id is empty when it cannot be read or is not one of ours
    };
    struct Reading {
        Found found = Found::NoFolder;
        QString id;
    };

    // Reads `folder`'s marker. Creates nothing. Anything but a regular file
    // in its place (a link, a FIFO, a device) is a marker that is not ours,
    // and is never waited on.
    static Reading read(const QString &folder);

    // Gives `folder` a marker with a new id, replacing any earlier one, and
    // returns the id once the marker and its name are on disk (the file
    // flushed, then the folder, through DiskCommit as an upload is). Absent,
    // with `error` set, when the folder does not take it; then no marker is
    // left half written.
    static std::optional<QString> write(const QString &folder, QString *error);

    // Whether a folder an earlier version used, which has no marker yet, may
    // be given one as it is. It must hold something (an unplugged drive
    // leaves its mount point empty), and it must not lie below a mount point
    // that the system's mount table (/etc/fstab) names but nothing is mounted
    // on: files an earlier version wrote there while the drive was away would
    // make it look used.
    static bool mayAdopt(const QString &folder);

    // The mount point in `fstab` (the text of /etc/fstab) that `folder` is
    // or lies below, the longest one; empty when there is none. "/" and
    // entries without a mount point (swap) do not count.
    static QString fstabMountPointOf(const QString &folder, const QByteArray &fstab);
    // That mount point, when nothing is mounted on it (a drive away); empty otherwise.
    static QString unmountedMountPointOf(const QString &folder, const QByteArray &fstab);

    static bool isValidId(const QString &id);
    // The id held by a marker whose first bytes are `contents` (as many as
    // read() reads); empty when they are not one of ours.
    static QString idFrom(const QByteArray &contents);
    // How much of a marker read() reads: an id and its line end, with room.
    static constexpr qint64 kReadBytes = 256;
};

} // namespace ombrix
