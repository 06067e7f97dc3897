#pragma once

#include "core/album/failed_thumbnails.h"
#include "core/album/image_limits.h"
#include "core/album/thumbnail_encoder.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <limits>
#include <optional>

namespace ombrix {

class StoredFiles;

// The phone's thumbnails: made from the stored files on the first request,
// kept in the thumbnails folder, and made again when their source changes.
class ThumbnailService {
public:
    // `thumbnailsFolder` is where thumbnails are kept; it ends with "/".
    ThumbnailService(StoredFiles &files, QString thumbnailsFolder);
    ~ThumbnailService();
    ThumbnailService(const ThumbnailService &) = delete;
    ThumbnailService &operator=(const ThumbnailService &) = delete;

    // The nice value the thumbnail threads run at, where the platform has one.
    static constexpr int kEncoderNice = 10;
    // The pool thumbnails are made on (not the global one).
    QThreadPool &encoderPool() { return encoders_; }

    // The file to send as the asset's thumbnail: a video, or anything else
    // the encoder keeps unchanged, is its own and is sent from where it is;
    // a picture gets a thumbnail file made on the first request, and made
    // again when the stored file changes. Absent when no record carries the
    // id or the record's savedPath is empty; fails when the savedPath is
    // absent, outside the backup folders or in one that is not available, or
    // when the thumbnail cannot be made.
    QCoro::Task<std::optional<QString>> getThumbnailPathByAssetId(QString assetId);

private:
    struct ThumbnailOutcome {
        QString path;  // the thumbnail, or the source itself when it is kept unchanged
        QString error; // empty when the thumbnail is in place
        ThumbnailEncoder::Written written;
        bool generated = false; // false: another request had already made it
        bool keptUnchanged = false;
    };

    QCoro::Task<std::optional<QString>> _generateThumbnailAndSave(std::optional<QString> sourcePath);

    StoredFiles *files_;
    QString thumbnailsFolder_;
    ThumbnailEncoder encoder_;
    // Where thumbnails are re-encoded: one thread per core, each at a lower
    // scheduling priority, so a screenful of re-encodes takes the processor
    // only when nothing else wants it (an upload another phone waits on, the
    // window) instead of sharing it half and half.
    QThreadPool encoders_;
    // Thumbnails being made, by thumbnail path: a second request for one
    // waits for the same generation instead of starting another.
    QHash<QString, QFuture<ThumbnailOutcome>> generations_;
    // Sources whose thumbnail failed: not tried again on every request.
    FailedThumbnails failures_;
    // Pictures the encoder kept unchanged once it read them (beyond the
    // limits, damaged): sent as they are, without reading them again, while
    // they stay the same.
    FailedThumbnails keptUnchanged_{image_limits::kRememberedFailures, std::numeric_limits<qint64>::max()};
};

} // namespace ombrix
