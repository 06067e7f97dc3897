#include "core/album/service_album.h"

#include "core/album/folder_containment.h"
#include "core/album/media_signature.h"
#include "core/album/thumbnail_name.h"
#include "core/album/thumbnail_stamp.h"
#include "core/common/backup_folder_files.h"
#include "core/database/my_database.h"
#include "core/log/xlog.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <stdexcept>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace ombrix {
namespace {

const QString kTag = QStringLiteral("AlbumService");

// Where a stored file lies among the backup folders.
struct StoredFile {
    QString path; // resolved
    // What sets its thumbnail's name apart (thumbnailFileName): empty
    // directly in the current folder.
    QString place;
    bool available = false;
};

QStringList backupFoldersOf(const AlbumFolders &folders)
{
    if (folders.backupFolders)
        return folders.backupFolders();
    return folders.backupFolder.isEmpty() ? QStringList() : QStringList{folders.backupFolder};
}

// The first backup folder (the current one comes first) that holds `savedPath`.
std::optional<StoredFile> locateStoredFile(const AlbumFolders &folders, const QString &savedPath)
{
    const QStringList list = backupFoldersOf(folders);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto inside = resolveBelowFolder(list[i], savedPath);
        if (!inside)
            continue;
        // The folder's marker is the program's own, never a stored file.
        if (inside->relative == kBackupFolderMarkerName)
            return std::nullopt;
        StoredFile file;
        file.path = inside->path;
        if (i > 0)
            file.place = inside->path;
        else if (inside->relative.contains(QLatin1Char('/')))
            file.place = inside->relative;
        file.available = !folders.isAvailable || folders.isAvailable(list[i]);
        return file;
    }
    return std::nullopt;
}

// Whether the thumbnail at `path` was made from the source as it is now.
// Removes a file an earlier version kept there for a source it did not
// re-encode (a video's link or copy): such a source is now sent from where
// it is.
bool isCurrentThumbnail(const QString &path, const SourceState &source)
{
    const std::optional<SourceState> thumbnail = sourceStateOf(path);
    if (!thumbnail)
        return false;
    if (const std::optional<SourceState> stamp = readSourceStamp(path))
        return *stamp == source;
    // No stamp: made by an earlier version, or on a file system that keeps
    // none. A picture re-encoded after its source was last written is current.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (sniffMediaSignature(file.read(kSignatureBytes)) != MediaSignature::Jpeg) {
        file.close();
        QFile::remove(path);
        return false;
    }
    return thumbnail->modifiedMs >= source.modifiedMs;
}

QString orNull(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

// Where a thumbnail request stands before anything is generated.
struct ThumbnailLookup {
    std::optional<StoredFile> source;
    std::optional<QString> thumbnail; // resolved inside the thumbnails folder
    std::optional<SourceState> sourceState; // absent: no such file
    bool thumbnailCurrent = false;
    bool keptUnchanged = false; // by its first bytes: sent as it is
};

// Touches the disk: runs on the path lookup pool.
ThumbnailLookup lookUpThumbnail(const AlbumFolders &folders, const QString &savedPath)
{
    ThumbnailLookup result;
    result.source = locateStoredFile(folders, savedPath);
    if (!result.source || !result.source->available)
        return result;
    result.thumbnail = resolveInsideFolder(
        folders.thumbnailsFolder, folders.thumbnailsFolder + thumbnailFileName(savedPath, result.source->place));
    if (!result.thumbnail)
        return result;
    result.sourceState = sourceStateOf(result.source->path);
    if (!result.sourceState)
        return result;
    result.thumbnailCurrent = isCurrentThumbnail(*result.thumbnail, *result.sourceState);
    if (!result.thumbnailCurrent) {
        QFile source(result.source->path);
        result.keptUnchanged = source.open(QIODevice::ReadOnly) &&
                               ThumbnailEncoder::keepsUnchanged(source.read(kSignatureBytes), result.source->path);
    }
    return result;
}

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Linux keeps a nice value per thread; a pool thread lowers its own once,
// before its first re-encode, and keeps it for its life in the pool.
void lowerThisThreadsPriority()
{
#if defined(Q_OS_LINUX)
    thread_local bool lowered = false;
    if (!lowered) {
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), AlbumService::kEncoderNice);
        lowered = true;
    }
#endif
}

} // namespace

AlbumService::AlbumService(database::MyDataBase &database, AlbumFolders folders)
    : database_(&database)
    , folders_(std::move(folders))
{
    pathLookups_.setMaxThreadCount(2);
    encoders_.setMaxThreadCount(QThread::idealThreadCount());
    // A lone thumbnail borrows an idle encoder thread for half of its scan;
    // when all are busy it reads the scan alone, never queueing behind.
    ThumbnailSettings settings;
    settings.runAside = [pool = &encoders_](std::function<void()> work) {
        return pool->tryStart([work = std::move(work)] {
            lowerThisThreadsPriority();
            work();
        });
    };
    encoder_ = ThumbnailEncoder(settings);
}

AlbumService::~AlbumService() = default;

QCoro::Task<std::vector<DesktopAlbumInfo>> AlbumService::getAlbumsNameCountCoverId()
{
    database::Store *store = co_await database_->database();
    const auto rows = co_await store->assets().albumSummaries();
    std::vector<DesktopAlbumInfo> albums;
    albums.reserve(rows.size());
    for (const auto &row : rows) {
        if (!row.coverAssetId) {
            throw std::runtime_error("album " + orNull(row.albumName).toStdString() +
                                     " has no asset with an assetId for its cover");
        }
        albums.push_back({row.albumName, row.count, *row.coverAssetId});
    }
    co_return albums;
}

QCoro::Task<database::AssetIdPathMap> AlbumService::getAssetIdListAndPathByAlbumName(QString albumName)
{
    database::Store *store = co_await database_->database();
    // The streamed scan, kept whole: the list is computed one way only.
    auto collector = std::make_shared<database::AssetIdPathCollector>();
    const qint64 read = co_await store->assets().streamListedPathsByAlbumName(std::move(albumName), collector);
    XLog::d(QStringLiteral("_getAssetIdList count: %1").arg(read), kTag);
    co_return collector->take();
}

QCoro::Task<> AlbumService::startStreamingAssetIdListAndPathByAlbumName(QString albumName,
                                                                        std::shared_ptr<database::AssetIdPathSink> sink)
{
    database::Store *store = co_await database_->database();
    store->assets().startStreamingListedPathsByAlbumName(std::move(albumName), std::move(sink), [](qint64 read) {
        XLog::d(QStringLiteral("_getAssetIdList count: %1").arg(read), kTag);
    });
}

QCoro::Task<database::AssetIdPathMap> AlbumService::getAllAssetIdListAndPath()
{
    database::Store *store = co_await database_->database();
    // The streamed scan, kept whole: the list is computed one way only.
    auto collector = std::make_shared<database::AssetIdPathCollector>();
    const qint64 read = co_await store->assets().streamFirstPathOfEachAssetId(collector);
    database::AssetIdPathMap paths = collector->take();
    XLog::d(QStringLiteral("_getAllAssetIdList count: %1").arg(read), kTag);
    // One line for all ids rather than two per id: a million lines would cost
    // more than the answer.
    qsizetype withoutPath = 0;
    for (qsizetype i = 0; i < paths.size(); ++i)
        withoutPath += paths.savedPaths.utf8(i).isEmpty() ? 1 : 0;
    XLog::d(QStringLiteral("_getAllAssetIdList paths of %1 asset ids, %2 without a path")
                .arg(paths.size())
                .arg(withoutPath),
            kTag);
    co_return paths;
}

QCoro::Task<> AlbumService::startStreamingAllAssetIdListAndPath(std::shared_ptr<database::AssetIdPathSink> sink)
{
    database::Store *store = co_await database_->database();
    store->assets().startStreamingFirstPathOfEachAssetId(std::move(sink), [](qint64 read) {
        XLog::d(QStringLiteral("_getAllAssetIdList count: %1").arg(read), kTag);
    });
}

QCoro::Task<std::optional<QString>> AlbumService::getFilePathByAssetId(QString assetId)
{
    const auto asset = co_await getDbAssetById(std::move(assetId));
    if (!asset) {
        XLog::d(QStringLiteral("_getFilePathByAssetId asset null"), kTag);
        co_return std::nullopt;
    }
    XLog::d(QStringLiteral("_getFilePathByAssetId path ") + XLog::outside(orNull(asset->savedPath)), kTag);
    co_return asset->savedPath;
}

QCoro::Task<std::optional<database::Asset>> AlbumService::getDbAssetById(QString assetId)
{
    XLog::d(QStringLiteral("getDbAssetById for asset ") + XLog::outside(assetId), kTag);
    database::Store *store = co_await database_->database();
    co_return co_await store->assets().firstByAssetId(std::move(assetId));
}

QCoro::Task<bool> AlbumService::isHeldBack(QString assetId)
{
    database::Store *store = co_await database_->database();
    co_return co_await store->assets().isHeldBack(std::move(assetId));
}

QCoro::Task<std::optional<QString>> AlbumService::resolveStoredFile(QString savedPath)
{
    // The future is named apart from the co_await: GCC 12 destroys a lambda
    // temporary twice when it sits in an expression that holds a co_await.
    const QFuture<std::optional<StoredFile>> lookup = QtConcurrent::run(
        &pathLookups_, [folders = folders_, savedPath] { return locateStoredFile(folders, savedPath); });
    const std::optional<StoredFile> stored = co_await lookup;
    if (!stored) {
        XLog::d(QStringLiteral("stored file outside the backup folder: ") + XLog::outside(savedPath), kTag);
        co_return std::nullopt;
    }
    if (!stored->available) {
        XLog::d(QStringLiteral("backup folder not available for ") + XLog::outside(savedPath), kTag);
        co_return std::nullopt;
    }
    co_return stored->path;
}

QCoro::Task<std::optional<QString>> AlbumService::getThumbnailPathByAssetId(QString assetId)
{
    const auto asset = co_await getDbAssetById(std::move(assetId));
    if (!asset) {
        XLog::d(QStringLiteral("_getFilePathByAssetId asset null"), kTag);
        co_return std::nullopt;
    }
    if (!asset->savedPath)
        throw std::runtime_error("the asset has no savedPath");
    // Only this exact suffix: the phone shows such a video from the video itself.
    if (asset->savedPath->endsWith(QStringLiteral(".MOV"), Qt::CaseSensitive)) {
        auto stored = co_await resolveStoredFile(*asset->savedPath);
        if (!stored)
            throw std::runtime_error("the savedPath lies outside the backup folders that are available");
        co_return stored;
    }
    co_return co_await _generateThumbnailAndSave(asset->savedPath);
}

QCoro::Task<std::optional<QString>> AlbumService::_generateThumbnailAndSave(std::optional<QString> sourcePath)
{
    if (!sourcePath || sourcePath->isEmpty()) {
        XLog::d(QStringLiteral("_getFilePathByAssetId originPath null"), kTag);
        co_return std::nullopt;
    }
    const QFuture<ThumbnailLookup> looking = QtConcurrent::run(
        &pathLookups_, [folders = folders_, savedPath = *sourcePath] { return lookUpThumbnail(folders, savedPath); });
    const ThumbnailLookup lookup = co_await looking;
    if (!lookup.source) {
        XLog::d(QStringLiteral("stored file outside the backup folder: ") + XLog::outside(*sourcePath), kTag);
        throw std::runtime_error("the savedPath lies outside the backup folder");
    }
    if (!lookup.source->available) {
        XLog::d(QStringLiteral("backup folder not available for ") + XLog::outside(*sourcePath), kTag);
        throw std::runtime_error("the backup folder that holds the file is not available");
    }
    // The name never holds a separator, so only a link planted in the folder
    // can lead out of it.
    if (!lookup.thumbnail) {
        XLog::d(QStringLiteral("thumbnail outside the thumbnails folder for ") + XLog::outside(*sourcePath), kTag);
        throw std::runtime_error("the thumbnail path lies outside the thumbnails folder");
    }
    // A thumbnail only ever appears under its name complete (it is renamed
    // into place), so one that is there can be sent at once.
    if (lookup.thumbnailCurrent)
        co_return lookup.thumbnail;
    const QString source = lookup.source->path;
    if (lookup.keptUnchanged)
        co_return source;
    if (lookup.sourceState) {
        if (keptUnchanged_.failure(source, *lookup.sourceState, monotonicMs()))
            co_return source;
        if (const auto known = failures_.failure(source, *lookup.sourceState, monotonicMs())) {
            XLog::d(QStringLiteral("thumbnail failed before, file unchanged: ") + XLog::outside(*known), kTag);
            throw std::runtime_error(known->toStdString());
        }
    }

    const QString thumbnailPath = *lookup.thumbnail;
    const auto pending = generations_.constFind(thumbnailPath);
    const bool started = pending == generations_.cend();
    QFuture<ThumbnailOutcome> generation;
    if (started) {
        generation = QtConcurrent::run(&encoders_, [encoder = encoder_, folder = folders_.thumbnailsFolder, source,
                                                    state = lookup.sourceState, target = thumbnailPath] {
            lowerThisThreadsPriority();
            ThumbnailOutcome outcome;
            outcome.path = target;
            try {
                // A request that looked before another one's generation ended
                // finds its result here instead of making it again.
                if (state && isCurrentThumbnail(target, *state))
                    return outcome;
                if (!QDir().mkpath(folder))
                    throw std::runtime_error("cannot create the thumbnails folder");
                outcome.written = encoder.writeThumbnail(source, target);
                outcome.generated = true;
                if (!outcome.written.reencoded) {
                    outcome.keptUnchanged = true;
                    outcome.path = source;
                }
            } catch (const std::exception &error) {
                outcome.error = QString::fromUtf8(error.what());
            } catch (...) {
                outcome.error = QStringLiteral("unknown error");
            }
            return outcome;
        });
        generations_.insert(thumbnailPath, generation);
    } else {
        generation = *pending;
    }
    const ThumbnailOutcome outcome = co_await generation;
    if (started) {
        generations_.remove(thumbnailPath);
        if (outcome.error.isEmpty())
            failures_.forget(source);
        else if (lookup.sourceState)
            failures_.remember(source, *lookup.sourceState, outcome.error, monotonicMs());
        if (outcome.keptUnchanged && lookup.sourceState)
            keptUnchanged_.remember(source, *lookup.sourceState, QString(), monotonicMs());
    }
    if (!outcome.error.isEmpty())
        throw std::runtime_error(outcome.error.toStdString());
    if (started && outcome.generated) {
        XLog::d(QStringLiteral("Input size = %1 Output size = %2")
                    .arg(outcome.written.inputSize)
                    .arg(outcome.written.outputSize),
                kTag);
    }
    co_return outcome.path;
}

} // namespace ombrix
