#pragma once

#include "core/album/decode_budget.h"
#include "core/jpeg/jpeg_scan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class QIODevice;

namespace ombrix {

struct ThumbnailSettings {
    int jpegQuality = 30;
    // Where half of a large JPEG's scan may be read while the caller reads
    // the other half; unset: the caller reads it all.
    jpeg_scan::RunAside runAside;
};

// The image facility behind thumbnails. A picture comes back as a baseline
// JPEG of the same pixel size (a JPEG source keeps its EXIF segment, so the
// phone turns it the right way up, and is requantized in the DCT domain where
// it can be, see jpeg_transcode.h); WebP, video and anything that does not
// decode come back unchanged, and so does a picture beyond the limits of
// image_limits.h (its declared size is read before anything is decoded).
// Every decode holds its estimated memory from a DecodeBudget while it runs,
// waiting for it when other decodes hold too much: its work is meant for the
// image worker pool, never the main thread. It keeps no other state; any
// thread may use it.
class ThumbnailEncoder {
public:
    struct Written {
        qint64 inputSize = 0;
        qint64 outputSize = 0;
        bool reencoded = false;
    };

    explicit ThumbnailEncoder(ThumbnailSettings settings = {}, DecodeBudget *budget = &DecodeBudget::images());

    // Writes the thumbnail of `sourcePath` to `targetPath`, complete or not
    // at all: it is written beside the target, stamped with the size and
    // time of modification the source had when it was read
    // (thumbnail_stamp.h), and renamed into place. A source kept unchanged
    // writes nothing (`reencoded` false): it is its own thumbnail, sent from
    // where it is, so a video costs no second copy and is never read into
    // memory. Throws std::runtime_error with the reason when the source cannot
    // be read or the target cannot be written.
    Written writeThumbnail(const QString &sourcePath, const QString &targetPath) const;

    // Whether a file whose first bytes (kSignatureBytes of them) are `head`
    // is kept unchanged whatever it holds: a video, WebP, a file no reader
    // here takes. Pictures may still be kept unchanged once their header is
    // read (beyond the limits, or damaged).
    static bool keepsUnchanged(QByteArrayView head, const QString &sourcePath);

    // The re-encoded picture held in `source`, or absent where the source is
    // to be kept unchanged. `sourcePath` only lends its extension.
    std::optional<QByteArray> reencode(const QByteArray &source, const QString &sourcePath) const;

private:
    std::optional<QByteArray> encode(QIODevice &source, qint64 size, const QString &sourcePath) const;
    std::optional<QByteArray> encodeJpegSource(QIODevice &source, qint64 size) const;
    std::optional<QByteArray> encodeStill(QIODevice &source, const QByteArray &format) const;

    ThumbnailSettings settings_;
    DecodeBudget *budget_;
};

} // namespace ombrix
