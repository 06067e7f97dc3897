#pragma once

#include <QString>

#include <optional>

namespace ombrix {

// What makes a folder fit to be the backup folder, apart from the choice
// BackupLocation keeps.
class BackupFolderCheck {
public:
    enum class Refusal { CannotCreate, NotWritable, InsideThumbnails, SystemFolder };

    // Whether `candidate` may become the backup folder: it exists or can be
    // created, is not a system folder and not inside the thumbnails folder,
    // and takes a new marker, which it is given (whatever the folder holds
    // now is accepted as the backup folder's). On success, the folder's
    // canonical path and the marker's id. Touches the disk (creates the
    // folder when missing): call it off the main thread.
    struct Checked {
        std::optional<QString> folder;
        std::optional<Refusal> refusal;
        QString markerId = {};
    };
    static Checked createAndMark(const QString &candidate, const QString &thumbnailsFolder);
    // The checks that need no disk, on a clean absolute path.
    static bool isSystemFolder(const QString &cleanAbsolutePath);
    // Links resolved where the thumbnails folder exists.
    static bool insideThumbnails(const QString &cleanAbsolutePath, const QString &thumbnailsFolder);
};

} // namespace ombrix
