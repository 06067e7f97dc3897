#include "core/jpeg/jpeg_codec.h"

#include <QImage>

#include <turbojpeg.h>

#include <array>
#include <memory>
#include <vector>

namespace ombrix {
namespace {

struct HandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// A damaged tail still decodes to a whole picture (the missing rows grey);
// TurboJPEG reports that as a warning, which is as good as a thumbnail gets.
bool succeeded(int status, tjhandle handle)
{
    return status == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
}

QByteArray compressed(Buffer output, unsigned long size)
{
    return QByteArray(reinterpret_cast<const char *>(output.get()), qsizetype(size));
}

} // namespace

std::optional<QByteArray> recompressJpegPlanes(QByteArrayView jpeg, int quality, qint64 maxPlaneBytes)
{
    Handle decoder(tjInitDecompress());
    if (!decoder)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes(jpeg), static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &subsampling, &colourSpace) != 0)
        return std::nullopt;
    // Raw planes of an RGB-, CMYK- or YCCK-coded JPEG are not Y, Cb and Cr:
    // compressing them as such would change the colours.
    if (colourSpace != TJCS_YCbCr && colourSpace != TJCS_GRAY)
        return std::nullopt;
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP)
        return std::nullopt;

    const int planeCount = subsampling == TJSAMP_GRAY ? 1 : 3;
    std::array<int, 3> strides{};
    std::array<qint64, 3> sizes{};
    qint64 total = 0;
    for (int i = 0; i < planeCount; ++i) {
        strides[i] = tjPlaneWidth(i, width, subsampling);
        const auto size = tjPlaneSizeYUV(i, width, strides[i], height, subsampling);
        if (strides[i] <= 0 || size == static_cast<unsigned long>(-1))
            return std::nullopt;
        sizes[i] = qint64(size);
        total += sizes[i];
    }
    if (total > maxPlaneBytes)
        return std::nullopt;

    std::vector<unsigned char> storage(static_cast<std::size_t>(total));
    std::array<unsigned char *, 3> planes{};
    qint64 offset = 0;
    for (int i = 0; i < planeCount; ++i) {
        planes[i] = storage.data() + offset;
        offset += sizes[i];
    }
    if (!succeeded(tjDecompressToYUVPlanes(decoder.get(), bytes(jpeg), static_cast<unsigned long>(jpeg.size()),
                                           planes.data(), width, strides.data(), height, 0),
                   decoder.get()))
        return std::nullopt;

    Handle encoder(tjInitCompress());
    if (!encoder)
        return std::nullopt;
    std::array<const unsigned char *, 3> sources{planes[0], planes[1], planes[2]};
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    const int status = tjCompressFromYUVPlanes(encoder.get(), sources.data(), width, strides.data(), height,
                                               subsampling, &output, &outputSize, quality, 0);
    Buffer owned(output);
    if (status != 0)
        return std::nullopt;
    return compressed(std::move(owned), outputSize);
}

std::optional<QByteArray> encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    const bool grey = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
    // Straight (not premultiplied) ARGB32 goes in as it is, its alpha ignored
    // as converting it to RGB32 would: a copy of a large picture saved.
    const bool straightAlpha = image.format() == QImage::Format_ARGB32;
    const QImage pixels =
        straightAlpha ? image : image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (pixels.isNull())
        return std::nullopt;
    // Format_(A)RGB32 holds 0xAARRGGBB words, so its byte order follows the CPU's.
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const int pixelFormat = grey ? TJPF_GRAY : little ? TJPF_BGRX : TJPF_XRGB;

    Handle encoder(tjInitCompress());
    if (!encoder)
        return std::nullopt;
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    const int status =
        tjCompress2(encoder.get(), pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()), pixels.height(),
                    pixelFormat, &output, &outputSize, grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
    Buffer owned(output);
    if (status != 0)
        return std::nullopt;
    return compressed(std::move(owned), outputSize);
}

QByteArrayView exifSegment(QByteArrayView jpeg)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    if (jpeg.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return {};
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && at(pos) == 0xFF) {
        const unsigned char marker = at(pos + 1);
        if (marker == 0xFF) { // fill byte before a marker
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // the scan (or the end) begins: no more header segments
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            pos += 2;
            continue;
        }
        const qsizetype length = (qsizetype(at(pos + 2)) << 8) | at(pos + 3);
        if (length < 2 || pos + 2 + length > jpeg.size())
            break;
        if (marker == 0xE1 && jpeg.sliced(pos + 4, length - 2).startsWith(QByteArrayView("Exif\0\0", 6)))
            return jpeg.sliced(pos, 2 + length);
        pos += 2 + length;
    }
    return {};
}

QByteArray insertAfterStartOfImage(QByteArrayView jpeg, QByteArrayView segment)
{
    QByteArray result;
    result.reserve(jpeg.size() + segment.size());
    result.append(jpeg.first(2));
    result.append(segment);
    result.append(jpeg.sliced(2));
    return result;
}

} // namespace ombrix
