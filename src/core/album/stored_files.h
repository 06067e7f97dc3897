#pragma once

#include "core/database/asset.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace ombrix {

namespace database {
class MyDataBase;
}

// The folders whose files are handed out. A savedPath that does not lie
// inside one of the backup folders is never served nor used as a thumbnail
// source.
struct StoredFolders {
    // The backup folder, where it never changes (tests, benchmarks).
    QString backupFolder = {};
    // Every folder that is or has been the backup folder, the current one
    // first: what was stored in any of them stays downloadable. Set, it
    // stands for `backupFolder`. Asked from worker threads.
    std::function<QStringList()> backupFolders = {};
    // Whether `folder`, one of those, is the folder the photos were written
    // to and not an empty folder at its path (an unplugged drive's mount
    // point): nothing in it is served otherwise. Asked from worker threads
    // (it reads the folder's marker); unset: every folder is.
    std::function<bool(const QString &folder)> isAvailable = {};
};

// Where a stored file lies among the backup folders.
struct StoredFile {
    QString path; // resolved
    // What sets its thumbnail's name apart (thumbnailFileName): empty
    // directly in the current folder.
    QString place;
    bool available = false;
};

// The first backup folder (the current one comes first) that holds
// `savedPath`; absent when none does, or when it names the folder's marker.
// Touches the disk: call it on a worker thread (`StoredFiles::pathLookups`).
std::optional<StoredFile> locateStoredFile(const StoredFolders &folders, const QString &savedPath);

// The stored files behind the records: the first record of an asset id, and
// where its savedPath lies among the backup folders that are available.
class StoredFiles {
public:
    explicit StoredFiles(database::MyDataBase &database, StoredFolders folders = {});
    ~StoredFiles();
    StoredFiles(const StoredFiles &) = delete;
    StoredFiles &operator=(const StoredFiles &) = delete;

    // savedPath of the first record carrying `assetId`.
    QCoro::Task<std::optional<QString>> getFilePathByAssetId(QString assetId);
    // The first record (lowest id) carrying `assetId`.
    QCoro::Task<std::optional<database::Asset>> getDbAssetById(QString assetId);
    // The path to serve for a stored file: `savedPath` resolved inside a
    // backup folder that is available, or absent (and logged) otherwise.
    QCoro::Task<std::optional<QString>> resolveStoredFile(QString savedPath);

    const StoredFolders &folders() const { return folders_; }
    // Where path checks run (`locateStoredFile`, and the thumbnails' own):
    // quick, but they touch the disk, so they get threads of their own and
    // a request for a finished thumbnail never queues behind re-encoding.
    QThreadPool &pathLookups() { return pathLookups_; }

private:
    database::MyDataBase *database_;
    StoredFolders folders_;
    QThreadPool pathLookups_;
};

} // namespace ombrix
