#include "core/api/api_upload.h"

#include "core/upload/damaged_files.h"
#include "core/api/handler_attempt.h"
#include "core/upload/month_folder.h"
#include "core/upload/upload_file_name.h"
#include "core/database/my_database.h"
#include "core/log/xlog.h"
#include "core/platform/disk_commit.h"
#include "core/storage/backup_location.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("UploadApi");

} // namespace

struct UploadApi::Placement {
    std::optional<StoredUpload> stored;
    QString error;
    // The record, queued by the worker once the file and its name were
    // durable; it commits with the records of uploads finishing together.
    QFuture<qint64> recorded;
};

namespace {

database::Asset assetOf(const UploadAssetRequest &request)
{
    database::Asset asset;
    asset.assetId = request.assetId;
    asset.title = request.title;
    asset.albumName = request.albumName;
    asset.mimeType = request.mimeType;
    asset.createdTime = request.createdTime;
    asset.modifiedTime = request.modifiedTime;
    return asset;
}

QCoro::Task<qint64> committed(QFuture<qint64> record)
{
    co_return co_await record;
}

// A metadata field the phone sent as a file part instead of text.
std::optional<QString> nonTextField(const http::RequestPayload &payload, const http::FieldMap &fields)
{
    for (const char *name : UploadAssetRequest::kFieldNames) {
        const QString key = QLatin1String(name);
        if (!fields.contains(key) && payload.file(key))
            return key;
    }
    return std::nullopt;
}

QCoro::Task<std::vector<database::HeldRecord>> _heldRecordsOf(database::MyDataBase &database, QString assetId)
{
    database::Store *store = co_await database.database();
    co_return co_await store->assets().heldByAssetId(std::move(assetId));
}

} // namespace

UploadApi::UploadApi(BackupLocation &location, database::MyDataBase &database, CommitListener onCommitted)
    : UploadApi(nullptr, &location, database, std::move(onCommitted))
{
}

UploadApi::UploadApi(QString backupFolder, database::MyDataBase &database, CommitListener onCommitted)
    : UploadApi(std::make_unique<BackupLocation>(std::move(backupFolder), QString()), nullptr, database,
                std::move(onCommitted))
{
}

UploadApi::UploadApi(std::unique_ptr<BackupLocation> ownLocation, BackupLocation *location,
                     database::MyDataBase &database, CommitListener onCommitted)
    : ownLocation_(std::move(ownLocation))
    , location_(location ? location : ownLocation_.get())
    , database_(&database)
    , onCommitted_(std::move(onCommitted))
{
    // Each waits on the disk, not the processor: a household's phones at
    // once, so that none waits for a thread while another's flush runs.
    placements_.setMaxThreadCount(16);
    if (location_->ready()) {
        _removeLeftovers();
        return;
    }
    // Which folders there are is known once the preferences are read.
    QObject::connect(location_, &BackupLocation::changed, &context_, [this] {
        if (!leftoversStarted_ && location_->ready())
            _removeLeftovers();
    });
}

UploadApi::~UploadApi() = default;

void UploadApi::_removeLeftovers()
{
    leftoversStarted_ = true;
    const QStringList folders = location_->current().isEmpty() ? QStringList() : location_->knownFolders();
    leftovers_ = QtConcurrent::run([folders] {
        int removed = 0;
        for (const QString &folder : folders)
            removed += UploadStorage::removeLeftovers(folder);
        if (removed > 0)
            XLog::d(QStringLiteral("removed %1 unfinished upload(s) of an earlier run").arg(removed), kTag);
        return removed;
    });
}

UploadApi::UploadApi(QString backupFolder, database::MyDataBase &database,
                     std::function<void(const QString &savedPath)> onCommitted)
    : UploadApi(std::move(backupFolder), database,
                onCommitted
                    ? CommitListener([onCommitted = std::move(onCommitted)](
                                         const QString &savedPath, const QHostAddress &) { onCommitted(savedPath); })
                    : CommitListener())
{
}

QCoro::Task<http::HttpResponse> UploadApi::build(http::HttpRequest request)
{
    const Outcome outcome = co_await _handleRequest(std::move(request));
    if (outcome.failed)
        co_return http::HttpResponse::json({{"result", "fail"}, {"id", nullptr}});
    co_return http::HttpResponse::json(
        {{"result", "success"},
         {"id", outcome.id ? nlohmann::ordered_json(outcome.id->toStdString()) : nlohmann::ordered_json(nullptr)}});
}

QCoro::Task<UploadApi::Outcome> UploadApi::_handleRequest(http::HttpRequest request)
{
    // A body that broke off, broke the multipart rules, or could not be
    // written (disk full) is not an upload without a file: it failed.
    if (!request.payloadError.isEmpty()) {
        XLog::d(QStringLiteral("upload failed: ") + XLog::outside(request.payloadError), kTag);
        co_return Outcome{true, std::nullopt};
    }
    const http::UploadedFile *found = request.payload ? request.payload->file(QStringLiteral("file")) : nullptr;
    const http::UploadedFile upload = found ? *found : http::UploadedFile{};
    const std::optional<QString> notText =
        upload.fields ? nonTextField(*request.payload, *upload.fields) : std::optional<QString>();

    XLog::d(QStringLiteral("snapshot state: waiting"), kTag);
    const Outcome outcome = co_await _handleUploadPayload(upload, notText, request.peer);
    XLog::d(QStringLiteral("snapshot state: done"), kTag);

    // Parts that were not stored would go with the request, on this thread;
    // unlinking a large video can take the disk half a second.
    QStringList unused;
    if (request.payload) {
        for (const auto &[name, part] : request.payload->files) {
            if (part.content && !part.content->committed())
                unused << part.content->path();
        }
    }
    if (!unused.isEmpty()) {
        QFuture<void> removing = QtConcurrent::run(&placements_, [unused] {
            QString ignored; // the part's owner tries again when it goes
            for (const QString &path : unused)
                DiskCommit::steps().remove(path, &ignored);
        });
        co_await removing;
    }
    co_return outcome;
}

QCoro::Task<UploadApi::Outcome> UploadApi::_handleUploadPayload(const http::UploadedFile &upload,
                                                                std::optional<QString> nonTextField, QHostAddress peer)
{
    if (upload.isEmpty())
        co_return Outcome{false, QString()};
    XLog::d(QStringLiteral("read map: ") + upload.fields->toDisplayString(), kTag);

    if (location_->current().isEmpty()) {
        XLog::d(QStringLiteral("upload failed: no documents folder to store it in"), kTag);
        co_return Outcome{true, std::nullopt};
    }
    if (!upload.content) {
        XLog::d(QStringLiteral("upload failed: the file part kept no bytes"), kTag);
        co_return Outcome{true, std::nullopt};
    }
    if (nonTextField) {
        XLog::d(QStringLiteral("upload failed: \"") + XLog::outside(*nonTextField) + QStringLiteral("\" is not text"),
                kTag);
        co_return Outcome{true, std::nullopt};
    }
    // The metadata is checked before the file gets its name, so an upload
    // that cannot be recorded never shows up in the folder.
    UploadAssetRequest metadata;
    std::optional<QString> invalid;
    try {
        metadata = UploadAssetRequest::fromFields(*upload.fields);
    } catch (const std::invalid_argument &error) {
        invalid = QString::fromUtf8(error.what());
    }
    if (invalid) {
        XLog::d(QStringLiteral("upload failed: ") + XLog::outside(*invalid), kTag);
        co_return Outcome{true, std::nullopt};
    }

    std::vector<database::HeldRecord> held = co_await _heldRecords(metadata.assetId);
    // Open before the file is named, so that the worker naming it can queue
    // its record straight away and nothing is named that cannot be recorded.
    const auto opened = co_await attempt(database_->database());
    if (opened.failed()) {
        XLog::d(QStringLiteral("upload failed: the store is not open: ") + opened.error, kTag);
        co_return Outcome{true, std::nullopt};
    }
    Placement placement = co_await _saveImage(upload, metadata, std::move(held), (*opened.value)->assets());
    if (!placement.stored)
        co_return Outcome{true, std::nullopt};
    const StoredUpload stored = *placement.stored;

    const auto recorded = co_await attempt(committed(placement.recorded));
    if (recorded.failed()) {
        XLog::d(QStringLiteral("upload failed: the record was not stored: ") + recorded.error, kTag);
        // Removed only when no other upload holds or recorded the same file.
        QFuture<void> releasing =
            QtConcurrent::run(&placements_, [claims = claims_, path = stored.path] { claims->release(path, false); });
        co_await releasing;
        co_return Outcome{true, std::nullopt};
    }
    claims_->release(stored.path, true);
    if (onCommitted_)
        onCommitted_(stored.path, peer);
    co_return Outcome{false, metadata.assetId};
}

QCoro::Task<std::vector<database::HeldRecord>> UploadApi::_heldRecords(std::optional<QString> assetId)
{
    if (!assetId || assetId->isEmpty())
        co_return {};
    auto held = co_await attempt(_heldRecordsOf(*database_, *assetId));
    if (held.failed()) {
        // The upload still goes on; it only takes a name of its own.
        XLog::d(QStringLiteral("held-back records not read: ") + held.error, kTag);
        co_return {};
    }
    co_return std::move(*held.value);
}

QCoro::Task<UploadApi::Placement> UploadApi::_saveImage(const http::UploadedFile &upload,
                                                        const UploadAssetRequest &metadata,
                                                        std::vector<database::HeldRecord> held,
                                                        database::AssetCollection &assets)
{
    const QString name = UploadFileName::fromPhone(upload.fileName);
    XLog::d(QStringLiteral("upload length: ") + QString::number(upload.size), kTag);
    // The upload stays in the backup folder it was written to, even when the
    // user chose another one meanwhile: a rename never crosses volumes.
    const QString folder = QFileInfo(upload.content->path()).absolutePath();
    const QString month = location_->sortByDate()
                              ? monthFolderOf(metadata.createdTime, metadata.modifiedTime, QDateTime::currentDateTime())
                              : QString();
    // Flushing a large video, comparing it with an existing file and renaming all wait
    // on the disk; the window must not. The same job queues the record once
    // the file's data, name and folder are on disk (never before: a record
    // durable before its file would list a photo a power cut may lose).
    QFuture<Placement> placing =
        QtConcurrent::run(&placements_, [file = upload.content, folder, month, name, size = upload.size,
                                         claims = claims_, location = location_, held = std::move(held),
                                         hash = upload.hash, asset = assetOf(metadata), assets = &assets]() mutable {
            Placement result;
            // The folder may have gone while the body streamed (a drive
            // pulled out, its mount point left behind): nothing is named or
            // answered there.
            if (!location->markAndCheckFolder(folder)) {
                result.error = QStringLiteral("the backup folder is not available: ") + folder;
                return result;
            }
            std::optional<QString> target = folder;
            if (!month.isEmpty())
                target = UploadStorage::ensureSubfolder(folder, month, &result.error);
            if (!target)
                return result;
            // A photo found missing or damaged comes back under the name
            // its record had, the damaged copy moved aside first.
            QString placedName = name;
            for (const database::HeldRecord &record : held) {
                const QFileInfo original(record.savedPath);
                if (original.absolutePath() != *target)
                    continue;
                QString notMoved;
                if (record.state == database::CheckState::Damaged &&
                    !DamagedFiles::moveAside(record.savedPath, record.mtimeNs, folder, &notMoved)) {
                    XLog::d(QStringLiteral("damaged copy left in place: ") + XLog::outside(notMoved), kTag);
                    continue;
                }
                placedName = original.fileName();
                break;
            }
            result.stored = UploadStorage::place(file, *target, placedName, size, *claims, &result.error);
            if (result.stored) {
                if (const std::optional<FileStamp> stamp = FileStamp::of(result.stored->path)) {
                    result.stored->size = stamp->size;
                    result.stored->mtimeNs = stamp->mtimeNs;
                }
                asset.savedPath = result.stored->path;
                result.recorded = assets->queueInsert(
                    std::move(asset), database::ArrivedFile{result.stored->size, result.stored->mtimeNs, hash});
            }
            return result;
        });
    Placement placement = co_await placing;
    if (!placement.stored)
        XLog::d(QStringLiteral("upload failed: ") + XLog::outside(placement.error), kTag);
    else if (placement.stored->reused)
        XLog::d(QStringLiteral("same content already stored at ") + XLog::outside(placement.stored->path), kTag);
    co_return placement;
}

} // namespace ombrix
