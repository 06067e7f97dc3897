#include "core/album/thumbnail_encoder.h"

#include "core/album/image_limits.h"
#include "core/album/jpeg_qt.h"
#include "core/album/media_signature.h"
#include "core/album/qimage_jpeg.h"
#include "core/jpeg/jpeg_codec.h"
#include "core/jpeg/jpeg_exif.h"
#include "core/jpeg/jpeg_frame.h"
#include "core/jpeg/jpeg_transcode.h"
#include "core/album/thumbnail_stamp.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

#include <stdexcept>

namespace ombrix {
namespace {

namespace limits = image_limits;

// Qt's own ceiling on one decoded picture, for readers that do not tell
// their size before decoding. Process-wide; its default (128 MiB) stops at
// about 32 megapixels.
constexpr int kReaderLimitMiB = int(limits::kMaxDecodeBytes >> 20);

struct Route {
    enum Kind { Unchanged, Jpeg, Decode } kind;
    QByteArray format; // Decode: the reader to use; empty: chosen by content
};

Route routeFor(MediaSignature signature, const QString &sourcePath)
{
    switch (signature) {
    case MediaSignature::Jpeg:
        return {Route::Jpeg, {}};
    case MediaSignature::StillImage:
        return {Route::Decode, {}};
    case MediaSignature::WebP:
    case MediaSignature::OtherMedia:
        return {Route::Unchanged, {}};
    case MediaSignature::None:
        break;
    }
    // TGA and a few others have no signature. Only the reader the extension
    // names may look at such a file: some readers (WBMP) accept nearly any
    // header, and would turn an unknown file into a picture of noise.
    const QByteArray suffix = QFileInfo(sourcePath).suffix().toLower().toLatin1();
    if (suffix == "webp" || suffix.isEmpty() || !QImageReader::supportedImageFormats().contains(suffix))
        return {Route::Unchanged, {}};
    return {Route::Decode, suffix};
}

// Working memory of a Qt decode that the reader says will give `pixels` of
// `format`: the picture, the RGB32 copy encodeJpeg makes of formats it does
// not take as they are, and room for the output. Absent beyond the limits.
std::optional<qint64> stillWorkBytes(qint64 pixels, QImage::Format format)
{
    if (pixels <= 0 || pixels > limits::kMaxPixels)
        return std::nullopt;
    const bool known = format != QImage::Format_Invalid;
    const qint64 bytesPerPixel = known ? qMax(1, QImage::toPixelFormat(format).bitsPerPixel() / 8) : 4;
    const bool copied = !known || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
                                   format != QImage::Format_Grayscale8);
    const qint64 work = pixels * bytesPerPixel + (copied ? pixels * 4 : 0) + pixels;
    if (work > limits::kMaxDecodeBytes)
        return std::nullopt;
    return work;
}

// Working memory of the JPEG paths for `frame`. They run one after the
// other, each freeing its memory before the next: the DCT coefficients (two
// bytes a sample), then the decoded planes, then Qt's RGB32 picture; each
// with room for the output. The coefficient path is left out when it alone
// would go beyond the limit (a 4:4:4 picture near 100 megapixels), as the
// pixel path needs less.
struct JpegWork {
    qint64 bytes = 0;
    bool coefficients = false;
};

std::optional<JpegWork> jpegWork(const JpegFrame &frame)
{
    if (frame.pixels() > limits::kMaxPixels)
        return std::nullopt;
    const qint64 output = frame.pixels();
    const qint64 coefficients = frame.samples() * 2 + output;
    const qint64 pixels = qMax(frame.samples(), frame.pixels() * 4) + output;
    if (pixels > limits::kMaxDecodeBytes)
        return std::nullopt;
    const bool useCoefficients = coefficients <= limits::kMaxDecodeBytes;
    return JpegWork{useCoefficients ? qMax(coefficients, pixels) : pixels, useCoefficients};
}

std::runtime_error failure(const QString &what)
{
    return std::runtime_error(what.toStdString());
}

// Written beside the target and renamed into place, carrying the state of
// the source it was made from (see thumbnail_stamp.h).
void saveWhole(const QString &targetPath, const QByteArray &bytes, const std::optional<SourceState> &source)
{
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw failure(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") + file.errorString());
    // No stamp where the file system keeps none: the thumbnail's own time of
    // modification stands in for it.
    if (source)
        writeSourceStamp(file.handle(), *source);
    if (!file.commit())
        throw failure(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") + file.errorString());
}

} // namespace

ThumbnailEncoder::ThumbnailEncoder(ThumbnailSettings settings, DecodeBudget *budget)
    : settings_(settings)
    , budget_(budget)
{
    // Process-wide in Qt; set here, on the thread that builds the facility,
    // before any worker decodes.
    if (QImageReader::allocationLimit() != kReaderLimitMiB)
        QImageReader::setAllocationLimit(kReaderLimitMiB);
}

std::optional<QByteArray> ThumbnailEncoder::reencode(const QByteArray &source, const QString &sourcePath) const
{
    QBuffer buffer;
    buffer.setData(source);
    buffer.open(QIODevice::ReadOnly);
    return encode(buffer, source.size(), sourcePath);
}

std::optional<QByteArray> ThumbnailEncoder::encode(QIODevice &source, qint64 size, const QString &sourcePath) const
{
    const Route route = routeFor(sniffMediaSignature(source.peek(kSignatureBytes)), sourcePath);
    switch (route.kind) {
    case Route::Unchanged:
        return std::nullopt;
    case Route::Jpeg:
        return encodeJpegSource(source, size);
    case Route::Decode:
        return encodeStill(source, route.format);
    }
    return std::nullopt;
}

std::optional<QByteArray> ThumbnailEncoder::encodeJpegSource(QIODevice &source, qint64 size) const
{
    if (size > limits::kMaxJpegFileBytes)
        return std::nullopt;
    DeviceJpegInput input(source);
    const auto frame = readJpegFrame(input);
    const auto work = frame ? jpegWork(*frame) : std::nullopt;
    if (!work)
        return std::nullopt;
    // The file is held in memory while it is decoded: it counts too.
    const DecodeBudget::Reservation reservation = budget_->acquire(work->bytes + size);
    if (!source.seek(0))
        throw failure(QStringLiteral("cannot read the source: ") + source.errorString());
    // Exactly the file's size: QIODevice::read(qint64) grows its array to
    // the next power of two, up to a third more than was reserved for it.
    QByteArray whole(qsizetype(size), Qt::Uninitialized);
    if (source.read(whole.data(), size) != size)
        throw failure(QStringLiteral("cannot read the source: ") + source.errorString());

    const JpegView bytes = jpegView(whole);
    std::optional<JpegBytes> encoded;
    // The DCT path holds its working memory within what the picture reserved
    // beside the file.
    if (work->coefficients)
        encoded =
            requantizeJpeg(bytes, settings_.jpegQuality, std::size_t(reservation.bytes() - size), settings_.runAside);
    // Arithmetic coding, other component layouts, damage libjpeg stops at:
    // the pixel path, through Y/Cb/Cr planes where it can.
    if (!encoded)
        encoded = recompressJpegPlanes(bytes, settings_.jpegQuality, std::size_t(limits::kMaxDecodeBytes));
    std::optional<QByteArray> thumbnail;
    if (encoded) {
        thumbnail = toByteArray(*encoded);
    } else {
        // CMYK and RGB-coded JPEGs: Qt's reader converts them to RGB.
        QBuffer buffer;
        buffer.setData(whole);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        QImage image;
        if (reader.read(&image))
            thumbnail = encodeJpeg(image, settings_.jpegQuality);
    }
    if (!thumbnail)
        return std::nullopt;
    const JpegView exif = exifSegment(bytes);
    return exif.empty() ? *thumbnail : toByteArray(insertAfterStartOfImage(jpegView(*thumbnail), exif));
}

// The first frame, at its stored size (EXIF orientation is not applied: the
// pixel size stays).
std::optional<QByteArray> ThumbnailEncoder::encodeStill(QIODevice &source, const QByteArray &format) const
{
    QImageReader reader(&source, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    // A reader that cannot tell the size before decoding is held to Qt's
    // allocation limit instead; it reserves as much as a decode may take.
    const QSize declared = reader.size();
    const auto work = declared.isValid()
                          ? stillWorkBytes(qint64(declared.width()) * declared.height(), reader.imageFormat())
                          : std::optional<qint64>(limits::kMaxDecodeBytes);
    if (!work)
        return std::nullopt;
    const DecodeBudget::Reservation reservation = budget_->acquire(*work);
    QImage image;
    if (!reader.read(&image) || qint64(image.width()) * image.height() > limits::kMaxPixels)
        return std::nullopt;
    return encodeJpeg(image, settings_.jpegQuality);
}

bool ThumbnailEncoder::keepsUnchanged(QByteArrayView head, const QString &sourcePath)
{
    return routeFor(sniffMediaSignature(head), sourcePath).kind == Route::Unchanged;
}

ThumbnailEncoder::Written ThumbnailEncoder::writeThumbnail(const QString &sourcePath, const QString &targetPath) const
{
    QFile source(sourcePath);
    if (!QFileInfo(sourcePath).isFile() || !source.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read ") + sourcePath + QStringLiteral(": ") + source.errorString());
    const qint64 size = source.size();
    // The file being read, even if its path names another one by now.
    const std::optional<SourceState> state = sourceStateOfOpenFile(source.handle());
    // The readers take only what they need from the file, so a file that
    // turns out not to be a picture, or too large a one, is not read whole.
    const std::optional<QByteArray> encoded = encode(source, size, sourcePath);
    source.close();

    if (!encoded)
        return {size, size, false};
    saveWhole(targetPath, *encoded, state);
    return {size, encoded->size(), true};
}

} // namespace ombrix
