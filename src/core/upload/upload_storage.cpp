#include "core/upload/upload_storage.h"

#include "core/upload/upload_file_name.h"
#include "core/http/temp_file_writer.h"
#include "core/log/xlog.h"
#include "core/platform/disk_commit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSet>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("UploadStorage");

// Past this many names taken by other content the upload is refused rather
// than probing the folder without end.
constexpr int kMaxCandidates = 10000;
constexpr qint64 kCompareBlockBytes = 1024 * 1024;

// The name must not lead anywhere but directly into the folder.
bool liesDirectlyIn(const QString &path, const QString &folder, const QString &name)
{
    const QFileInfo info(path);
    return info.fileName() == name &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir(folder).absolutePath());
}

// One folder's flushes. Each flush covers the renames of the callers that
// joined it before it started.
struct FolderFlush {
    bool done = false;
    bool ok = false;
    QString error;
};

struct FolderFlushes {
    struct Folder {
        std::shared_ptr<FolderFlush> next = std::make_shared<FolderFlush>(); // not started yet
        bool flushing = false;
    };
    std::mutex mutex;
    std::condition_variable finished;
    std::map<QString, Folder> folders; // its entries stay put while others are added
};

FolderFlushes &folderFlushes()
{
    static FolderFlushes flushes;
    return flushes;
}

} // namespace

UploadClaims::Existing UploadClaims::claimExisting(const QString &path, qint64 size)
{
    const std::lock_guard lock(mutex_);
    const auto held = claims_.find(path);
    if (held != claims_.end() && held->removing)
        return Existing::NotReusable;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Existing::Absent;
    // A link or a folder under the name is never taken for the upload's content.
    if (info.isSymLink() || !info.isFile() || info.size() != size)
        return Existing::NotReusable;
    ++claims_[path].holders;
    return Existing::Claimed;
}

http::TempFile::FreeNameCommit UploadClaims::claimNew(http::TempFile &file, const QString &path, QString *error)
{
    const std::lock_guard lock(mutex_);
    // Under the lock: a name whose file is being removed must not receive a
    // new file that the removal would then take.
    const auto held = claims_.find(path);
    if (held != claims_.end() && held->removing)
        return http::TempFile::FreeNameCommit::NameTaken;
    const http::TempFile::FreeNameCommit outcome = file.commitToFreeName(path, error);
    if (outcome == http::TempFile::FreeNameCommit::Committed) {
        Claim &claim = claims_[path];
        ++claim.holders;
        claim.placed = true;
    }
    return outcome;
}

void UploadClaims::release(const QString &path, bool recorded)
{
    {
        const std::lock_guard lock(mutex_);
        const auto held = claims_.find(path);
        if (held == claims_.end())
            return;
        held->recorded = held->recorded || recorded;
        if (--held->holders > 0)
            return;
        if (!held->placed || held->recorded) {
            claims_.erase(held);
            return;
        }
        held->removing = true;
    }
    // Outside the lock: unlinking a large video can take the disk a while,
    // and nobody can take the name meanwhile.
    UploadStorage::removePlaced(path);
    const std::lock_guard lock(mutex_);
    claims_.remove(path);
}

std::optional<StoredUpload> UploadStorage::place(const std::shared_ptr<http::TempFile> &file, const QString &folder,
                                                 const QString &name, qint64 size, UploadClaims &claims, QString *error)
{
    DiskCommit &disk = DiskCommit::steps();
    bool flushed = false;
    int lookedAgain = 0;
    for (int n = 1; n <= kMaxCandidates; ++n) {
        const QString candidate = UploadFileName::candidate(name, n);
        const QString path = folder + QLatin1Char('/') + candidate;
        if (!liesDirectlyIn(path, folder, candidate)) {
            *error = QStringLiteral("the name does not stay in the backup folder: ") + candidate;
            return std::nullopt;
        }
        switch (claims.claimExisting(path, size)) {
        case UploadClaims::Existing::NotReusable:
            continue;
        case UploadClaims::Existing::Claimed:
            // Equal size (or an equal 64-bit hash) can be chance, and the
            // phone deletes its copy once told the photo is here.
            if (!sameBytes(path, file->path())) {
                claims.release(path, false);
                continue;
            }
            // Someone may have written or named it a moment ago (an upload
            // still in flight): it must be on disk before the phone is told
            // it may let go of its copy. A flush of its own rather than a
            // shared one: a photo sent again is rare, and its answer need not
            // wait behind the folder's flush under way.
            if (!disk.flushFile(path, error) || !disk.flushFolder(folder, error)) {
                claims.release(path, false);
                return std::nullopt;
            }
            return StoredUpload{path, true};
        case UploadClaims::Existing::Absent:
            break;
        }
        if (!flushed) {
            if (!disk.flushFile(file->path(), error))
                return std::nullopt;
            flushed = true;
        }
        switch (claims.claimNew(*file, path, error)) {
        case http::TempFile::FreeNameCommit::Committed:
            if (!flushFolderShared(folder, error)) {
                claims.release(path, false);
                return std::nullopt;
            }
            return StoredUpload{path, false};
        case http::TempFile::FreeNameCommit::NameTaken:
            // Taken between the look and the rename: look at this name again,
            // unless the look keeps missing what the rename sees.
            if (++lookedAgain <= 3)
                --n;
            continue;
        case http::TempFile::FreeNameCommit::Failed:
            return std::nullopt;
        }
    }
    *error = QStringLiteral("no free name for ") + name;
    return std::nullopt;
}

std::optional<QString> UploadStorage::ensureSubfolder(const QString &folder, const QString &relative, QString *error)
{
    // Folders whose entry in their parent this run has flushed: one flush
    // per month folder per run, also for an upload that found the folder
    // made a moment ago by another that has not flushed it yet.
    static std::mutex mutex;
    static QSet<QString> durable;

    QString path = QDir::cleanPath(folder);
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString parent = path;
        path = parent + QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir())) {
            *error = QStringLiteral("not a folder: ") + path;
            return std::nullopt;
        }
        if (!info.exists() && !QDir().mkdir(path) && !QFileInfo(path).isDir()) {
            *error = QStringLiteral("cannot create ") + path;
            return std::nullopt;
        }
        {
            const std::lock_guard lock(mutex);
            if (durable.contains(path))
                continue;
        }
        if (!DiskCommit::steps().flushFolder(parent, error))
            return std::nullopt;
        const std::lock_guard lock(mutex);
        durable.insert(path);
    }
    return path;
}

bool UploadStorage::flushFolderShared(const QString &folder, QString *error)
{
    FolderFlushes &flushes = folderFlushes();
    const QString key = QDir::cleanPath(folder);
    std::unique_lock lock(flushes.mutex);
    FolderFlushes::Folder &state = flushes.folders[key];
    // Joined after the rename: the flush this caller waits for starts later.
    const std::shared_ptr<FolderFlush> mine = state.next;
    while (!mine->done) {
        if (state.flushing || state.next != mine) {
            flushes.finished.wait(lock);
            continue;
        }
        // Nobody flushes this folder now: this caller flushes for every
        // caller that joined, and whoever comes next waits for the next one.
        state.flushing = true;
        state.next = std::make_shared<FolderFlush>();
        lock.unlock();
        QString failure;
        const bool ok = DiskCommit::steps().flushFolder(folder, &failure);
        lock.lock();
        mine->ok = ok;
        mine->error = failure;
        mine->done = true;
        state.flushing = false;
        flushes.finished.notify_all();
    }
    if (!mine->ok && error)
        *error = mine->error;
    return mine->ok;
}

bool UploadStorage::sameBytes(const QString &one, const QString &other)
{
    QFile a(one);
    QFile b(other);
    if (!a.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !b.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        a.size() != b.size())
        return false;
    QByteArray blockA(kCompareBlockBytes, Qt::Uninitialized);
    QByteArray blockB(kCompareBlockBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 readA = a.read(blockA.data(), blockA.size());
        if (readA < 0)
            return false;
        // A plain file read to its end fills every block but the last.
        qint64 readB = 0;
        while (readB < readA) {
            const qint64 more = b.read(blockB.data() + readB, readA - readB);
            if (more <= 0)
                return false;
            readB += more;
        }
        if (readA == 0)
            return b.read(blockB.data(), 1) == 0;
        if (std::memcmp(blockA.constData(), blockB.constData(), std::size_t(readA)) != 0)
            return false;
    }
}

void UploadStorage::removePlaced(const QString &path)
{
    DiskCommit &disk = DiskCommit::steps();
    QString error;
    if (disk.remove(path, &error))
        return;
    XLog::d(QStringLiteral("could not remove ") + path + QStringLiteral(": ") + error, kTag);
    // Under a temporary name it is not taken for a stored photo, and the
    // next start removes it.
    const QString hidden = QFileInfo(path).absolutePath() + QLatin1Char('/') + http::TempFileWriter::newFileName();
    if (disk.renameNoReplace(path, hidden, &error) != DiskCommit::RenameOutcome::Renamed)
        XLog::d(QStringLiteral("could not hide ") + path + QStringLiteral(" either: ") + error, kTag);
}

int UploadStorage::removeLeftovers(const QString &folder)
{
    int removed = 0;
    // A failed upload in a month folder may have been hidden under a
    // temporary name there.
    const auto subfolders = [](const QString &parent, int digits) {
        QStringList found;
        for (const QFileInfo &entry : QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString name = entry.fileName();
            bool number = false;
            name.toInt(&number);
            if (!entry.isSymLink() && number && name.size() == digits)
                found << entry.filePath();
        }
        return found;
    };
    for (const QString &year : subfolders(folder, 4)) {
        for (const QString &month : subfolders(year, 2))
            removed += removeLeftoversIn(month);
    }
    return removed + removeLeftoversIn(folder);
}

int UploadStorage::removeLeftoversIn(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() || !UploadFileName::isTemporaryFileName(entry.fileName()) ||
            http::TempFile::isThisRunsName(entry.fileName()))
            continue;
        QString error;
        if (DiskCommit::steps().remove(entry.filePath(), &error))
            ++removed;
    }
    return removed;
}

} // namespace ombrix
