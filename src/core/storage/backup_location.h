#pragma once

#include "core/common/folder_problem.h"

#include <QHash>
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
// A backup folder is known by the marker it holds (BackupFolderMarker), whose
// id the preferences keep with its path: it is available only while its
// marker holds that id. A folder that is missing, has no marker or holds
// another id (a drive's empty mount point, a folder deleted and made again)
// is never replaced by another nor written to: uploads have no folder until
// it is back, and nothing stored in it is served. The first use of a folder
// gives it its marker; only the default folder is created when missing, and
// only before it ever had one.
class BackupLocation : public QObject {
    Q_OBJECT
public:
    static inline const QString folderKey = QStringLiteral("key_backup_folder");
    static inline const QString sortByDateKey = QStringLiteral("key_sort_by_date");
    // Every folder chosen before, as a JSON array of absolute paths.
    static inline const QString pastFoldersKey = QStringLiteral("key_backup_folder_history");
    // The id in each folder's marker, as a JSON object: folder path -> id.
    static inline const QString folderIdsKey = QStringLiteral("key_backup_folder_ids");

    // `defaultFolder` empty: no documents folder is known and nothing is
    // stored. `waitForPreferences`: the choice is read from the preference
    // store later (load()); until then no upload has a folder, so none lands
    // in the default folder by mistake.
    BackupLocation(QString defaultFolder, QString thumbnailsFolder, bool waitForPreferences = false);

    // Main thread, once the preference store has loaded (or failed to: then
    // the default folder holds, and the ids of folders given a marker in this
    // run are not kept). A stored choice that could never be a backup folder
    // (relative, a system folder, inside the thumbnails) is ignored. The
    // store must outlive this object: ids found later are written to it.
    void load(StorageUtils &preferences);
    void loadDefaults();

    // Main thread. `folder` has passed BackupFolderCheck::createAndMark(), which gave it the marker
    // `markerId`; it is used from the next upload on and remembered, with the
    // one it replaces, among the known folders. Choosing the current folder
    // again takes its new marker.
    void choose(const QString &folder, const QString &markerId, StorageUtils &preferences);
    void setSortByDate(bool on, StorageUtils &preferences);

    // Any thread.
    QString current() const;
    QString defaultFolder() const { return default_; }
    QString thumbnailsFolder() const { return thumbnails_; }
    bool sortByDate() const;
    bool ready() const;
    // The current folder, every earlier choice and the default folder.
    QStringList knownFolders() const;
    // The id the preferences keep for `folder`'s marker; empty when none.
    QString markerId(const QString &folder) const;

    // The rest read the folder's marker, and on a folder's first use write
    // one (hence not const, and named for it), so they block on its disk:
    // call them off the main thread and off the HTTP I/O thread. A folder named by the preferences of an earlier
    // version, which kept no marker, is given one on its first use when
    // BackupFolderMarker::mayAdopt says so (the default folder whenever it is
    // there); one that already holds a marker is taken with its id.

    // Where an upload that starts now is written: the current folder while it
    // is available. The default folder, before it ever had a marker, is made
    // (when missing) and given one. Absent when there is no folder to write
    // to; see markAndCheckAvailable().
    std::optional<QString> markUploadFolder();
    // False when the current folder is not available. Creates nothing: the
    // default folder that never had a marker counts as available while it is
    // not there, as the first upload makes it; once there it is marked here
    // like at an upload.
    bool markAndCheckAvailable();
    // The same, saying why not. With `askWritable`, a folder that holds its
    // marker but takes no file (mounted read-only) is not available either.
    // A folder that is missing or holds no marker at or below a mount point
    // of the mount table with nothing mounted there counts as a drive away.
    FolderAvailability markAndCheckAvailability(bool askWritable = true);
    // The mount table read by markAndCheckAvailability(): /etc/fstab, or a test's own.
    void setMountTable(const QString &path);
    // Whether `folder`, one of knownFolders(), is available: what was stored
    // there may be served, and an upload written there may be placed.
    bool markAndCheckFolder(const QString &folder);

signals:
    // On the main thread, when the folder or the sorting changed (or the
    // preferences were read).
    void changed();

private:
    void savePast(StorageUtils &preferences) const;
    void saveIds();
    // What keeps `folder` from holding the marker recorded for it; without a
    // record, it is given one (or its own is taken) where the rules above
    // allow. Absent when it holds it.
    std::optional<FolderProblem> problemOf(const QString &folder, bool mayCreate);
    std::optional<FolderProblem> adopt(const QString &folder, bool mayCreate);
    // The mount point of the mount table that `folder` is at or below, when
    // nothing is mounted there; empty otherwise.
    QString unmountedMountPointOf(const QString &folder) const;

    const QString default_;
    const QString thumbnails_;
    mutable std::mutex mutex_;
    bool ready_ = false;
    QString chosen_; // empty: the default folder
    bool sortByDate_ = false;
    QStringList past_;
    // Folder (clean path) -> its marker's id. Written by workers when a
    // folder gets its first marker, saved on the main thread.
    QHash<QString, QString> ids_;
    // One folder is given its first marker by one thread at a time, so two
    // checks at once never write two ids.
    std::mutex adopting_;
    StorageUtils *preferences_ = nullptr; // main thread only
    QString mountTable_ = QStringLiteral("/etc/fstab");
};

} // namespace ombrix
