#include "album/thumbnail_encoder.h"

#include "album/jpeg_codec.h"
#include "album/media_signature.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSaveFile>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ombrix {
namespace {

// Qt refuses to decode images above 128 MiB by default, which stops at about
// 32 megapixels; a 100-megapixel photo needs 400 MiB as 32-bit pixels, and a
// 16-bit PNG of that size twice as much. The same ceiling bounds the planes of
// a JPEG whose header claims an absurd size.
constexpr int kDecodeLimitMiB = 1024;
constexpr qint64 kDecodeLimitBytes = qint64(kDecodeLimitMiB) * 1024 * 1024;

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

// The first frame, at its stored size (EXIF orientation is not applied: the
// pixel size stays).
std::optional<QImage> decodeStill(QIODevice &device, const QByteArray &format)
{
    QImageReader reader(&device, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return image;
}

std::runtime_error failure(const QString &what)
{
    return std::runtime_error(what.toStdString());
}

void saveWhole(const QString &targetPath, const QByteArray &bytes)
{
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw failure(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") + file.errorString());
}

// Links (or copies) the source to a fresh name beside the target, then
// renames it into place.
void placeUnchanged(const QString &sourcePath, const QString &targetPath)
{
    namespace fs = std::filesystem;
    const fs::path source = QFileInfo(sourcePath).filesystemFilePath();
    const fs::path target = QFileInfo(targetPath).filesystemFilePath();
    const fs::path temporary =
        QFileInfo(targetPath + QStringLiteral(".") + QString::number(QRandomGenerator::global()->generate64(), 36) +
                  QStringLiteral(".part"))
            .filesystemFilePath();
    std::error_code error;
    fs::create_hard_link(source, temporary, error);
    if (error) {
        error.clear();
        fs::copy_file(source, temporary, error);
    }
    if (!error)
        fs::rename(temporary, target, error);
    // Renaming one link of a file onto another link of the same file leaves
    // both in place; the spare one must not stay behind.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    if (error)
        throw failure(QStringLiteral("cannot place ") + targetPath + QStringLiteral(": ") +
                      QString::fromStdString(error.message()));
}

} // namespace

ThumbnailEncoder::ThumbnailEncoder(ThumbnailSettings settings)
    : settings_(settings)
{
    // Process-wide in Qt; set here, on the thread that builds the facility,
    // before any worker decodes.
    if (QImageReader::allocationLimit() < kDecodeLimitMiB)
        QImageReader::setAllocationLimit(kDecodeLimitMiB);
}

std::optional<QByteArray> ThumbnailEncoder::reencode(const QByteArray &source, const QString &sourcePath) const
{
    const MediaSignature signature =
        sniffMediaSignature(QByteArrayView(source).first(qMin(source.size(), kSignatureBytes)));
    const Route route = routeFor(signature, sourcePath);
    if (route.kind == Route::Unchanged)
        return std::nullopt;
    if (route.kind == Route::Jpeg) {
        auto planes = recompressJpegPlanes(source, settings_.jpegQuality, kDecodeLimitBytes);
        if (!planes) {
            // CMYK and RGB-coded JPEGs: Qt's reader converts them to RGB.
            QBuffer buffer;
            buffer.setData(source);
            buffer.open(QIODevice::ReadOnly);
            if (const auto image = decodeStill(buffer, {}))
                planes = encodeJpeg(*image, settings_.jpegQuality);
        }
        if (!planes)
            return std::nullopt;
        const QByteArrayView exif = exifSegment(source);
        return exif.isEmpty() ? *planes : insertAfterStartOfImage(*planes, exif);
    }
    QBuffer buffer;
    buffer.setData(source);
    buffer.open(QIODevice::ReadOnly);
    const auto image = decodeStill(buffer, route.format);
    return image ? encodeJpeg(*image, settings_.jpegQuality) : std::nullopt;
}

ThumbnailEncoder::Written ThumbnailEncoder::writeThumbnail(const QString &sourcePath, const QString &targetPath) const
{
    QFile source(sourcePath);
    if (!QFileInfo(sourcePath).isFile() || !source.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read ") + sourcePath + QStringLiteral(": ") + source.errorString());
    const qint64 size = source.size();
    const Route route = routeFor(sniffMediaSignature(source.peek(kSignatureBytes)), sourcePath);

    std::optional<QByteArray> encoded;
    if (route.kind == Route::Jpeg) {
        const QByteArray whole = source.readAll();
        if (whole.size() != size)
            throw failure(QStringLiteral("cannot read ") + sourcePath + QStringLiteral(": ") + source.errorString());
        encoded = reencode(whole, sourcePath);
    } else if (route.kind == Route::Decode) {
        // The readers take only what they need from the device, so a file
        // that turns out not to be a picture is not read whole.
        if (const auto image = decodeStill(source, route.format))
            encoded = encodeJpeg(*image, settings_.jpegQuality);
    }
    source.close();

    if (encoded) {
        saveWhole(targetPath, *encoded);
        return {size, encoded->size(), true};
    }
    placeUnchanged(sourcePath, targetPath);
    return {size, size, false};
}

} // namespace ombrix
