#include "core/upload/damaged_files.h"

#include "core/upload/upload_file_name.h"
#include "core/upload/upload_storage.h"
#include "core/common/backup_folder_files.h"
#include "core/log/xlog.h"
#include "core/platform/disk_commit.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ombrix {

std::optional<FileStamp> FileStamp::of(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool DamagedFiles::moveAside(const QString &path, std::optional<qint64> recordedMtimeNs, const QString &backupFolder,
                             QString *error)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp)
        return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    if (recordedMtimeNs && stamp->mtimeNs != *recordedMtimeNs) {
        *error = QStringLiteral("changed since it was found damaged: ") + path;
        return false;
    }
    // Made as a month folder is, its entry flushed: a power cut must not
    // take the folder, and the copy moved into it, away again.
    const std::optional<QString> aside = UploadStorage::ensureSubfolder(backupFolder, kDamagedFolderName, error);
    if (!aside)
        return false;
    DiskCommit &disk = DiskCommit::steps();
    const QString name = QFileInfo(path).fileName();
    for (int n = 1; n <= 1000; ++n) {
        const QString target = *aside + QLatin1Char('/') + UploadFileName::candidate(name, n);
        switch (disk.renameNoReplace(path, target, error)) {
        case DiskCommit::RenameOutcome::TargetExists:
            continue;
        case DiskCommit::RenameOutcome::Failed:
            return false;
        case DiskCommit::RenameOutcome::Renamed:
            XLog::d(QStringLiteral("damaged file moved aside to ") + XLog::outside(target),
                    QStringLiteral("UploadApi"));
            // Both entries on disk before the new copy takes the name.
            return disk.flushFolder(*aside, error) && disk.flushFolder(QFileInfo(path).absolutePath(), error);
        }
    }
    *error = QStringLiteral("no free name in ") + *aside;
    return false;
}

} // namespace ombrix
