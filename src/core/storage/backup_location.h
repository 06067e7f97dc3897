#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace ombrix {

class StorageUtils;

// Where uploads land: the folder the user chose (or the default one inside
// the documents folder), whether they are sorted into month folders, and
// every folder that has been the backup folder, whose photos stay
// downloadable. The transport's I/O thread asks for the folder before it
// reads an upload's body and workers check downloads against the known
// folders while the main thread may change the choice, so the state guards
// itself with a mutex.
//
// A chosen folder that is not there (an unplugged drive, an unmounted share)
// is never replaced by another: uploads have no folder until it is back. Only
// the default folder is created when missing.
class BackupLocation : public QObject {
    Q_OBJECT
public:
    static inline const QString folderKey = QStringLiteral("key_backup_folder");
    static inline const QString sortByDateKey = QStringLiteral("key_sort_by_date");
    // Every folder chosen before, as a JSON array of absolute paths.
    static inline const QString pastFoldersKey = QStringLiteral("key_backup_folder_history");

    enum class Refusal { CannotCreate, NotWritable, InsideThumbnails, SystemFolder };

    // `defaultFolder` empty: no documents folder is known and nothing is
    // stored. `waitForPreferences`: the choice is read from the preference
    // store later (load()); until then no upload has a folder, so none lands
    // in the default folder by mistake.
    BackupLocation(QString defaultFolder, QString thumbnailsFolder, bool waitForPreferences = false);

    // Main thread, once the preference store has loaded (or failed to: then
    // the default folder holds). A stored choice that could never be a backup
    // folder (relative, a system folder, inside the thumbnails) is ignored.
    void load(const StorageUtils &preferences);
    void loadDefaults();

    // Whether `candidate` may become the backup folder: it exists or can be
    // created, takes a new file, is not a system folder and not inside the
    // thumbnails folder. On success, the folder's canonical path. Touches the
    // disk (creates the folder when missing): call it off the main thread.
    struct Checked {
        std::optional<QString> folder;
        std::optional<Refusal> refusal;
    };
    static Checked check(const QString &candidate, const QString &thumbnailsFolder);
    // The checks that need no disk.
    static bool isSystemFolder(const QString &cleanAbsolutePath);

    // Main thread. `folder` has passed check(); it is used from the next
    // upload on and remembered, with the one it replaces, among the known folders.
    void choose(const QString &folder, StorageUtils &preferences);
    void setSortByDate(bool on, StorageUtils &preferences);

    // Any thread.
    QString current() const;
    QString defaultFolder() const { return default_; }
    QString thumbnailsFolder() const { return thumbnails_; }
    bool sortByDate() const;
    bool ready() const;
    // The current folder, every earlier choice and the default folder.
    QStringList knownFolders() const;
    // Where an upload that starts now is written: the current folder when it
    // is there (the default one may still be created). Absent when there is
    // no folder to write to; see available(). Asks the file system.
    std::optional<QString> uploadFolder() const;
    // False when the current folder is a chosen one that is not there.
    bool available() const;

signals:
    // On the main thread, when the folder or the sorting changed (or the
    // preferences were read).
    void changed();

private:
    void savePast(StorageUtils &preferences) const;

    const QString default_;
    const QString thumbnails_;
    mutable std::mutex mutex_;
    bool ready_ = false;
    QString chosen_; // empty: the default folder
    bool sortByDate_ = false;
    QStringList past_;
};

} // namespace ombrix
