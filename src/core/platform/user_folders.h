#pragma once

#include <QString>

#include <optional>

namespace ombrix {

// The folders of the user's that the program writes into. Only the
// composition root asks the platform; every component receives the paths it
// needs in its constructor, so tests hand it temporary folders instead.
class UserFolders {
public:
    // The platform's standard documents folder; absent when it reports none.
    static std::optional<QString> documents();

    // Where uploads land: "Ombrix Desktop" directly inside the documents folder,
    // joined with "/" on every platform, without a trailing separator.
    static QString backupFolder(const QString &documents);
    // Where thumbnails are kept, apart from the backup folder; ends with "/".
    static QString thumbnailsFolder(const QString &documents);
};

} // namespace ombrix
