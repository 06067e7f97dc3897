#include "core/album/recent_preview.h"

#include "core/album/image_limits.h"
#include "core/album/jpeg_qt.h"
#include "core/album/media_signature.h"
#include "core/jpeg/jpeg_exif.h"
#include "core/jpeg/jpeg_frame.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QTransform>

#include <turbojpeg.h>

#include <memory>

namespace ombrix {

namespace {

namespace limits = image_limits;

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

// The smallest of TurboJPEG's scales whose short edge still covers the tile;
// the DCT does the shrinking, so a 1/8 decode costs little more than reading
// the file.
tjscalingfactor coveringScale(int width, int height, int side)
{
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
    return chosen;
}

// What a JPEG preview holds at once: the file, the decoded picture and its
// middle square (at most as large). The frame header tells the size before
// the file is read; without one, the most a preview may decode.
qint64 jpegPreviewBytes(QFile &file, int side)
{
    DeviceJpegInput input(file);
    const auto frame = readJpegFrame(input);
    qint64 decoded = limits::kMaxPreviewDecodedBytes;
    if (frame) {
        const tjscalingfactor scale = coveringScale(frame->width, frame->height, side);
        decoded = qMin(decoded, qint64(TJSCALED(frame->width, scale)) * TJSCALED(frame->height, scale) * 4);
    }
    return file.size() + 2 * decoded;
}

QImage jpegPreview(const QString &path, int side, DecodeBudget &budget)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limits::kMaxPreviewJpegFileBytes)
        return {};
    const DecodeBudget::Reservation reservation = budget.acquire(jpegPreviewBytes(file, side));
    if (!file.seek(0))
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

    const tjscalingfactor chosen = coveringScale(width, height, side);
    const int scaledWidth = TJSCALED(width, chosen);
    const int scaledHeight = TJSCALED(height, chosen);
    if (qint64(scaledWidth) * scaledHeight * 4 > limits::kMaxPreviewDecodedBytes)
        return {};

    QImage pixels(scaledWidth, scaledHeight, QImage::Format_RGBX8888);
    if (pixels.isNull())
        return {};
    const int status = tjDecompress2(decoder.get(), bytes, size, pixels.bits(), scaledWidth, int(pixels.bytesPerLine()),
                                     scaledHeight, TJPF_RGBX, TJFLAG_FASTDCT);
    // A warning (a truncated file, say) still gives a picture worth showing.
    if (status != 0 && tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        return {};
    return upright(middleSquare(pixels, side), exifOrientation(exifSegment(jpegView(jpeg))));
}

QImage otherPreview(const QString &path, int side, DecodeBudget &budget)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() ||
        qint64(stored.width()) * stored.height() > limits::kMaxPreviewOtherPixels)
        return {};
    // Readers that can shrink while decoding do; the others decode whole and
    // shrink afterwards, within the reader's allocation limit.
    const QSize covering = stored.scaled(side, side, Qt::KeepAspectRatioByExpanding);
    if (covering.width() < stored.width())
        reader.setScaledSize(covering);
    // At most the whole picture, its shrunk copy and the middle square of that.
    const qint64 pixels = qint64(stored.width()) * stored.height() + 2 * qint64(covering.width()) * covering.height();
    const DecodeBudget::Reservation reservation = budget.acquire(pixels * 4);
    QImage image;
    if (!reader.read(&image))
        return {};
    return middleSquare(image, side);
}

} // namespace

RecentPreview RecentPreview::make(const QString &path, int side)
{
    return makeWithin(DecodeBudget::images(), path, side);
}

RecentPreview RecentPreview::makeWithin(DecodeBudget &budget, const QString &path, int side)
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
        preview.image = jpegPreview(path, side, budget);
        break;
    case MediaSignature::StillImage:
    case MediaSignature::WebP:
        preview.image = otherPreview(path, side, budget);
        break;
    case MediaSignature::OtherMedia:
    case MediaSignature::None:
        break;
    }
    return preview;
}

} // namespace ombrix
