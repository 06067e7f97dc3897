#include "core/album/thumbnail_service.h"

#include "core/album/album_log.h"
#include "core/album/folder_containment.h"
#include "core/album/media_signature.h"
#include "core/album/stored_files.h"
#include "core/album/thumbnail_name.h"
#include "core/album/thumbnail_stamp.h"
#include "core/database/asset.h"
#include "core/log/xlog.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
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

// Where a thumbnail request stands before anything is generated.
struct ThumbnailLookup {
    std::optional<StoredFile> source;
    std::optional<QString> thumbnail;       // resolved inside the thumbnails folder
    std::optional<SourceState> sourceState; // absent: no such file
    bool thumbnailCurrent = false;
    bool keptUnchanged = false; // by its first bytes: sent as it is
};

// Touches the disk: runs on the stored files' path lookup pool.
ThumbnailLookup lookUpThumbnail(const StoredFolders &folders, const QString &thumbnailsFolder, const QString &savedPath)
{
    ThumbnailLookup result;
    result.source = locateStoredFile(folders, savedPath);
    if (!result.source || !result.source->available)
        return result;
    result.thumbnail =
        resolveInsideFolder(thumbnailsFolder, thumbnailsFolder + thumbnailFileName(savedPath, result.source->place));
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
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), ThumbnailService::kEncoderNice);
        lowered = true;
    }
#endif
}

} // namespace

ThumbnailService::ThumbnailService(StoredFiles &files, QString thumbnailsFolder)
    : files_(&files)
    , thumbnailsFolder_(std::move(thumbnailsFolder))
{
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

ThumbnailService::~ThumbnailService() = default;

QCoro::Task<std::optional<QString>> ThumbnailService::getThumbnailPathByAssetId(QString assetId)
{
    const auto asset = co_await files_->getDbAssetById(std::move(assetId));
    if (!asset) {
        XLog::d(QStringLiteral("_getFilePathByAssetId asset null"), albumLogTag());
        co_return std::nullopt;
    }
    if (!asset->savedPath)
        throw std::runtime_error("the asset has no savedPath");
    // Only this exact suffix: the phone shows such a video from the video itself.
    if (asset->savedPath->endsWith(QStringLiteral(".MOV"), Qt::CaseSensitive)) {
        auto stored = co_await files_->resolveStoredFile(*asset->savedPath);
        if (!stored)
            throw std::runtime_error("the savedPath lies outside the backup folders that are available");
        co_return stored;
    }
    co_return co_await _generateThumbnailAndSave(asset->savedPath);
}

QCoro::Task<std::optional<QString>> ThumbnailService::_generateThumbnailAndSave(std::optional<QString> sourcePath)
{
    if (!sourcePath || sourcePath->isEmpty()) {
        XLog::d(QStringLiteral("_getFilePathByAssetId originPath null"), albumLogTag());
        co_return std::nullopt;
    }
    const QFuture<ThumbnailLookup> looking =
        QtConcurrent::run(&files_->pathLookups(),
                          [folders = files_->folders(), thumbnailsFolder = thumbnailsFolder_, savedPath = *sourcePath] {
                              return lookUpThumbnail(folders, thumbnailsFolder, savedPath);
                          });
    const ThumbnailLookup lookup = co_await looking;
    if (!lookup.source) {
        XLog::d(QStringLiteral("stored file outside the backup folder: ") + XLog::outside(*sourcePath), albumLogTag());
        throw std::runtime_error("the savedPath lies outside the backup folder");
    }
    if (!lookup.source->available) {
        XLog::d(QStringLiteral("backup folder not available for ") + XLog::outside(*sourcePath), albumLogTag());
        throw std::runtime_error("the backup folder that holds the file is not available");
    }
    // The name never holds a separator, so only a link planted in the folder
    // can lead out of it.
    if (!lookup.thumbnail) {
        XLog::d(QStringLiteral("thumbnail outside the thumbnails folder for ") + XLog::outside(*sourcePath),
                albumLogTag());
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
            XLog::d(QStringLiteral("thumbnail failed before, file unchanged: ") + XLog::outside(*known), albumLogTag());
            throw std::runtime_error(known->toStdString());
        }
    }

    const QString thumbnailPath = *lookup.thumbnail;
    const auto pending = generations_.constFind(thumbnailPath);
    const bool started = pending == generations_.cend();
    QFuture<ThumbnailOutcome> generation;
    if (started) {
        generation = QtConcurrent::run(&encoders_, [encoder = encoder_, folder = thumbnailsFolder_, source,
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
                albumLogTag());
    }
    co_return outcome.path;
}

} // namespace ombrix
