#include "api/upload_storage.h"

#include "api/upload_file_name.h"
#include "platform/disk_commit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

namespace ombrix {

namespace {

// Past this many names taken by other content the upload is refused rather
// than probing the folder without end.
constexpr int kMaxCandidates = 10000;
constexpr qint64 kHashBlockBytes = 1024 * 1024;

// The name must not lead anywhere but directly into the folder.
bool liesDirectlyIn(const QString &path, const QString &folder, const QString &name)
{
    const QFileInfo info(path);
    return info.fileName() == name &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir(folder).absolutePath());
}

// Only a plain file of the same size is worth hashing; a link or a folder
// under the name is never taken for the upload's content.
bool holdsSameContent(const QString &path, qint64 size, quint64 xxh3)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != size)
        return false;
    const auto hash = UploadStorage::hashFile(path);
    return hash && *hash == xxh3;
}

} // namespace

std::optional<StoredUpload> UploadStorage::place(const std::shared_ptr<http::TempFile> &file, const QString &folder,
                                                 const QString &name, qint64 size, quint64 xxh3, QString *error)
{
    bool flushed = false;
    int lookedAgain = 0;
    for (int n = 1; n <= kMaxCandidates; ++n) {
        const QString candidate = UploadFileName::candidate(name, n);
        const QString path = folder + QLatin1Char('/') + candidate;
        if (!liesDirectlyIn(path, folder, candidate)) {
            *error = QStringLiteral("the name does not stay in the backup folder: ") + candidate;
            return std::nullopt;
        }
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            if (!holdsSameContent(path, size, xxh3))
                continue;
            // Someone else may have written it a moment ago: it must be on
            // disk before the phone is told it may let go of its copy.
            if (!DiskCommit::flushFile(path, error))
                return std::nullopt;
            return StoredUpload{path, true};
        }
        if (!flushed) {
            if (!DiskCommit::flushFile(file->path(), error))
                return std::nullopt;
            flushed = true;
        }
        switch (file->commitToFreeName(path, error)) {
        case http::TempFile::FreeNameCommit::Committed:
            if (!DiskCommit::flushFolder(folder, error)) {
                QString ignored;
                remove(path, &ignored);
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

bool UploadStorage::remove(const QString &path, QString *error)
{
    QFile file(path);
    if (file.remove())
        return true;
    *error = file.errorString();
    return false;
}

std::optional<quint64> UploadStorage::hashFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    XXH3_64bits_reset(state.get());
    QByteArray block(kHashBlockBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(block.data(), block.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        XXH3_64bits_update(state.get(), block.constData(), std::size_t(read));
    }
    return XXH3_64bits_digest(state.get());
}

int UploadStorage::removeLeftovers(const QString &folder, const QDateTime &before)
{
    int removed = 0;
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() || !UploadFileName::isTemporaryFileName(entry.fileName()))
            continue;
        if (entry.lastModified() >= before)
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace ombrix
