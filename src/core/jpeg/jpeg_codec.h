#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class QImage;

namespace ombrix {

// A JPEG re-encoded at `quality` (baseline, same size and chroma subsampling)
// straight from its decoded Y, Cb and Cr planes: no colour conversion either
// way. Absent when the source cannot take that path (not a JPEG, CMYK or RGB
// coded, a subsampling TurboJPEG does not name, planes above `maxPlaneBytes`);
// the caller then decodes it another way.
std::optional<QByteArray> recompressJpegPlanes(QByteArrayView jpeg, int quality, qint64 maxPlaneBytes);

// A baseline JPEG of `image` at `quality`; grey images stay one-channel.
std::optional<QByteArray> encodeJpeg(const QImage &image, int quality);

// The source's first "Exif" APP1 segment, marker and length included; empty
// when it has none. Only the header segments before the scan are searched.
QByteArrayView exifSegment(QByteArrayView jpeg);

// `jpeg` with `segment` placed right after its start-of-image marker.
QByteArray insertAfterStartOfImage(QByteArrayView jpeg, QByteArrayView segment);

} // namespace ombrix
