#include "ui/activity/recent_preview.h"

#include "core/album/jpeg_qt.h"
#include "core/jpeg/jpeg_codec.h"
#include "core/album/media_signature.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QTransform>

#include <turbojpeg.h>

#include <memory>

namespace ombrix {

namespace {

// A tile is a few dozen pixels: nothing bigger than these is read for one.
constexpr qint64 kMaxJpegFileBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxDecodedBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxOtherPixels = 40LL * 1000 * 1000;

struct HandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// The middle square of `image`, `side` pixels wide.
QImage middleSquare(const QImage &image, int side)
{
    if (image.isNull())
        return {};
    const int edge = qMin(image.width(), image.height());
    const QImage square = image.copy((image.width() - edge) / 2, (image.height() - edge) / 2, edge, edge);
    return square.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Turns a square as stored into the square as seen; the middle square of a
// turned picture is the turned middle square.
QImage upright(const QImage &square, int orientation)
{
    QImage image = square;
    if (orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7)
        image = image.mirrored(orientation != 4, orientation == 4);
    int degrees = 0;
    switch (orientation) {
    case 3:
        degrees = 180;
        break;
    case 5:
    case 8:
        degrees = 270;
        break;
    case 6:
    case 7:
        degrees = 90;
        break;
    default:
        break;
    }
    return degrees == 0 ? image : image.transformed(QTransform().rotate(degrees));
}

QImage jpegPreview(const QString &path, int side)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJpegFileBytes)
        return {};
    const QByteArray jpeg = file.readAll();
    const auto *bytes = reinterpret_cast<const unsigned char *>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());

    Handle decoder(tjInitDecompress());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    if (!decoder || tjDecompressHeader3(decoder.get(), bytes, size, &width, &height, &subsampling, &colourSpace) != 0 ||
        width <= 0 || height <= 0)
        return {};

    // The smallest scale whose short edge still covers the tile; the DCT does
    // the shrinking, so a 1/8 decode costs little more than reading the file.
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    tjscalingfactor chosen{1, 1};
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor factor = factors[i];
        if (factor.num > factor.denom)
            continue;
        const int shortEdge = qMin(TJSCALED(width, factor), TJSCALED(height, factor));
        const int chosenEdge = qMin(TJSCALED(width, chosen), TJSCALED(height, chosen));
        if (shortEdge >= side && shortEdge < chosenEdge)
            chosen = factor;
    }
    const int scaledWidth = TJSCALED(width, chosen);
    const int scaledHeight = TJSCALED(height, chosen);
    if (qint64(scaledWidth) * scaledHeight * 4 > kMaxDecodedBytes)
        return {};

    QImage pixels(scaledWidth, scaledHeight, QImage::Format_RGBX8888);
    if (pixels.isNull())
        return {};
    const int status = tjDecompress2(decoder.get(), bytes, size, pixels.bits(), scaledWidth, int(pixels.bytesPerLine()),
                                     scaledHeight, TJPF_RGBX, TJFLAG_FASTDCT);
    // A warning (a truncated file, say) still gives a picture worth showing.
    if (status != 0 && tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        return {};
    const JpegView exif = exifSegment(jpegView(jpeg));
    return upright(
        middleSquare(pixels, side),
        exifOrientation(QByteArrayView(reinterpret_cast<const char *>(exif.data()), qsizetype(exif.size()))));
}

QImage otherPreview(const QString &path, int side)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || qint64(stored.width()) * stored.height() > kMaxOtherPixels)
        return {};
    // Readers that can shrink while decoding do; the others decode whole and
    // shrink afterwards, within the reader's allocation limit.
    const QSize covering = stored.scaled(side, side, Qt::KeepAspectRatioByExpanding);
    if (covering.width() < stored.width())
        reader.setScaledSize(covering);
    QImage image;
    if (!reader.read(&image))
        return {};
    return middleSquare(image, side);
}

} // namespace

int exifOrientation(QByteArrayView app1)
{
    // Marker, length, "Exif\0\0", then the TIFF header.
    constexpr qsizetype kTiff = 10;
    if (app1.size() < kTiff + 8)
        return 1;
    const QByteArrayView tiff = app1.sliced(kTiff);
    const bool little = tiff.startsWith(QByteArrayView("II*\0", 4));
    if (!little && !tiff.startsWith(QByteArrayView("MM\0*", 4)))
        return 1;
    const auto byte = [&](qsizetype i) { return quint32(static_cast<unsigned char>(tiff[i])); };
    const auto u16 = [&](qsizetype i) { return little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1); };
    const auto u32 = [&](qsizetype i) { return little ? u16(i) | u16(i + 2) << 16 : u16(i) << 16 | u16(i + 2); };
    const qsizetype directory = u32(4);
    if (directory < 8 || directory + 2 > tiff.size())
        return 1;
    const qsizetype entries = u16(directory);
    for (qsizetype i = 0; i < entries; ++i) {
        const qsizetype entry = directory + 2 + i * 12;
        if (entry + 12 > tiff.size())
            break;
        constexpr quint32 kOrientationTag = 0x0112;
        constexpr quint32 kShort = 3;
        if (u16(entry) != kOrientationTag)
            continue;
        if (u16(entry + 2) != kShort || u32(entry + 4) != 1)
            return 1;
        const quint32 value = u16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

RecentPreview RecentPreview::make(const QString &path, int side)
{
    RecentPreview preview;
    // The extension decides what the desktop would open the file with.
    static const QMimeDatabase mimeTypes;
    const QString mime = mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    if (mime.startsWith(QLatin1String("video/"))) {
        preview.kind = Kind::Video;
        preview.openable = true;
        return preview;
    }
    // Drawings (SVG) can hold scripts, and open in a browser.
    if (!mime.startsWith(QLatin1String("image/")) || mime == QLatin1String("image/svg+xml"))
        return preview;
    preview.kind = Kind::Photo;
    preview.openable = true;

    // The content must agree that it is a picture before anything decodes it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return preview;
    const QByteArray head = file.read(kSignatureBytes);
    file.close();
    switch (sniffMediaSignature(head)) {
    case MediaSignature::Jpeg:
        preview.image = jpegPreview(path, side);
        break;
    case MediaSignature::StillImage:
    case MediaSignature::WebP:
        preview.image = otherPreview(path, side);
        break;
    case MediaSignature::OtherMedia:
    case MediaSignature::None:
        break;
    }
    return preview;
}

} // namespace ombrix
