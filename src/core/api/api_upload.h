#pragma once

#include "core/api/request_upload_asset.h"
#include "core/upload/upload_storage.h"
#include "core/database/asset_check.h"
#include "core/http/route_handler.h"

#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrix {

class BackupLocation;

namespace database {
class AssetCollection;
class MyDataBase;
}

// "/upload": stores the phone's photo or video in the backup folder and
// records it as an Asset. The answer comes only once the file has its final
// name, its data is on disk and its record is committed, since the phone may
// delete its own copy as soon as it reads it. A failed upload leaves nothing
// behind: no file, no temporary file, no record.
class UploadApi : public http::RouteHandler {
public:
    // Called on the main thread for every committed upload, with its stored
    // path and the address it came from (which says which phone sent it).
    using CommitListener = std::function<void(const QString &savedPath, const QHostAddress &peer)>;

    // Each upload is placed in the folder its body was written to (where the
    // backup folder was when it started), in its month folder when
    // `location` sorts by date. `location` must outlive the route. Removal of
    // temporary files an earlier run left in the known folders starts once
    // the location has read the preferences, off the main thread; this run's
    // own are told by name.
    UploadApi(BackupLocation &location, database::MyDataBase &database, CommitListener onCommitted = {});
    // One fixed folder, never sorted. `backupFolder` empty: no documents
    // folder is known, and every upload fails.
    UploadApi(QString backupFolder, database::MyDataBase &database, CommitListener onCommitted = {});
    // For a listener that needs only the stored path.
    UploadApi(QString backupFolder, database::MyDataBase &database,
              std::function<void(const QString &savedPath)> onCommitted);

    ~UploadApi() override;

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

    // The start-up clean-up; its result is how many files it removed.
    QFuture<int> leftoversRemoved() const { return leftovers_; }

    // Where an upload's file is flushed, named and its folder flushed.
    QThreadPool &placementPool() { return placements_; }

private:
    UploadApi(std::unique_ptr<BackupLocation> ownLocation, BackupLocation *location, database::MyDataBase &database,
              CommitListener onCommitted);

    // The value for "id", or absent for an upload that failed.
    struct Outcome {
        bool failed = false;
        std::optional<QString> id;
    };

    QCoro::Task<Outcome> _handleRequest(http::HttpRequest request);
    QCoro::Task<Outcome> _handleUploadPayload(const http::UploadedFile &upload, std::optional<QString> nonTextField,
                                              QHostAddress peer);
    struct Placement;
    // `held`: the records of the same asset id found missing or damaged;
    // the new copy takes the name of the first one in its folder.
    QCoro::Task<Placement> _saveImage(const http::UploadedFile &upload, const UploadAssetRequest &metadata,
                                      std::vector<database::HeldRecord> held, database::AssetCollection &assets);
    QCoro::Task<std::vector<database::HeldRecord>> _heldRecords(std::optional<QString> assetId);
    void _removeLeftovers();

    std::unique_ptr<BackupLocation> ownLocation_;
    BackupLocation *location_;
    database::MyDataBase *database_;
    CommitListener onCommitted_;
    QFuture<int> leftovers_;
    bool leftoversStarted_ = false;
    QObject context_;
    // Not the pool where thumbnails are re-encoded: a phone asking
    // for a screenful of thumbnails must not hold up the answer another
    // phone waits for before it may delete its own copy.
    QThreadPool placements_;
    // Shared with the workers that place files and remove failed ones.
    std::shared_ptr<UploadClaims> claims_ = std::make_shared<UploadClaims>();
};

} // namespace ombrix
