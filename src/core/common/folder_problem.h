#pragma once

#include <QString>

#include <optional>

namespace ombrix {

// Why the backup folder cannot take uploads now, as the window tells the user
// and offers the step that fits.
enum class FolderProblem {
    Missing,         // nothing (or no folder) at its path
    DriveNotMounted, // at or below a mount point of the mount table with nothing mounted on it
    NoMarker,        // a folder, but not the one used before: it holds no marker
    OtherMarker,     // a folder holding another folder's (or an unreadable) marker
    NotWritable,     // it takes no file: no marker could be written, or it is read-only
};

// The backup folder as last looked at.
struct FolderAvailability {
    QString folder;
    std::optional<FolderProblem> problem = {}; // absent: available
    QString mountPoint = {};                   // for DriveNotMounted

    bool available() const { return !problem; }
    bool operator==(const FolderAvailability &) const = default;
};

} // namespace ombrix
