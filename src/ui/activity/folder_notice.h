#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ombrix {

class BackupActivity;
class LanguageUtils;

// What the window says while the backup folder takes no uploads: which
// folder, why, and the steps that fit. Worked out from the activity record
// alone, so the same texts serve the window and the notices.
struct FolderNotice {
    enum class Action {
        UseThisFolder, // take the folder as it is, with a new marker
        ChooseAnother,
    };

    QString title;  // "Backup folder not available", "Backup folder is full"
    QString folder; // as the system writes paths
    QString reason; // why, and for a drive away that uploads wait for it
    QList<Action> actions;

    // Absent while the folder takes uploads.
    static std::optional<FolderNotice> of(const BackupActivity &activity, const LanguageUtils &language);
    static QString actionText(Action action, const LanguageUtils &language);
};

} // namespace ombrix
