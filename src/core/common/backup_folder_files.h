#pragma once

#include <QString>

namespace ombrix {

// The hidden file that tells a backup folder apart from an empty folder at
// the same path (an unplugged drive's mount point, a folder deleted and made
// again). It holds the folder's id; the program keeps it for itself, so no
// upload is ever stored under that name and no route ever sends it.
inline const QString kBackupFolderMarkerName = QStringLiteral(".ombrix-backup-folder");

} // namespace ombrix

namespace ombrix {

// Where a file found damaged is moved, inside its backup folder, when the
// phone sends the photo again: kept under its own name, never deleted, and
// never where a new upload could take its name.
inline const QString kDamagedFolderName = QStringLiteral(".damaged");

} // namespace ombrix
