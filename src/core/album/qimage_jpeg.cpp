#include "core/album/qimage_jpeg.h"

#include "core/jpeg/turbojpeg_handles.h"

#include <QImage>

#include <turbojpeg.h>

#include <memory>

namespace ombrix {
using turbojpeg::Buffer;
using turbojpeg::Handle;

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
    return QByteArray(reinterpret_cast<const char *>(owned.get()), qsizetype(outputSize));
}

} // namespace ombrix
