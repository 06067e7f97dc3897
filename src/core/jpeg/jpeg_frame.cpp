#include "core/jpeg/jpeg_frame.h"

#include <QIODevice>

namespace ombrix {
namespace {

bool isFrameMarker(int marker)
{
    // SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

std::optional<JpegFrame> parseFrame(int marker, const QByteArray &body)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(body[i]); };
    if (body.size() < 6)
        return std::nullopt;
    JpegFrame frame;
    frame.marker = marker;
    frame.precision = at(0);
    frame.height = (at(1) << 8) | at(2);
    frame.width = (at(3) << 8) | at(4);
    frame.componentCount = at(5);
    if (frame.width == 0 || frame.height == 0 || frame.componentCount == 0 ||
        body.size() < 6 + 3 * frame.componentCount)
        return std::nullopt;
    for (int i = 0; i < qMin(frame.componentCount, 4); ++i) {
        const int factors = at(6 + 3 * i + 1);
        frame.components[std::size_t(i)] = {qMax(1, factors >> 4), qMax(1, factors & 0x0F)};
    }
    return frame;
}

} // namespace

qint64 JpegFrame::samples() const
{
    int maxH = 1, maxV = 1;
    for (int i = 0; i < qMin(componentCount, 4); ++i) {
        maxH = qMax(maxH, components[std::size_t(i)].horizontal);
        maxV = qMax(maxV, components[std::size_t(i)].vertical);
    }
    qint64 total = 0;
    for (int i = 0; i < componentCount; ++i) {
        // Components past the fourth are rare enough to be costed like the first.
        const Component c = components[std::size_t(qMin(i, 3))];
        const qint64 blocksWide = ceilDiv(ceilDiv(qint64(width) * c.horizontal, maxH), 8);
        const qint64 blocksHigh = ceilDiv(ceilDiv(qint64(height) * c.vertical, maxV), 8);
        total += ceilDiv(blocksWide, c.horizontal) * c.horizontal * ceilDiv(blocksHigh, c.vertical) * c.vertical * 64;
    }
    return total;
}

std::optional<JpegFrame> readJpegFrame(QIODevice &device)
{
    const auto byteAt = [](const QByteArray &bytes, qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const QByteArray start = device.read(2);
    if (start.size() != 2 || byteAt(start, 0) != 0xFF || byteAt(start, 1) != 0xD8)
        return std::nullopt;
    for (;;) {
        QByteArray head = device.read(2);
        if (head.size() != 2 || byteAt(head, 0) != 0xFF)
            return std::nullopt;
        int marker = byteAt(head, 1);
        while (marker == 0xFF) { // fill bytes before a marker
            const QByteArray next = device.read(1);
            if (next.size() != 1)
                return std::nullopt;
            marker = byteAt(next, 0);
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) // markers without a length
            continue;
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8 || marker == 0x00)
            return std::nullopt;
        const QByteArray length = device.read(2);
        if (length.size() != 2)
            return std::nullopt;
        const int bodySize = ((byteAt(length, 0) << 8) | byteAt(length, 1)) - 2;
        if (bodySize < 0)
            return std::nullopt;
        if (isFrameMarker(marker))
            return parseFrame(marker, device.read(bodySize));
        if (device.skip(bodySize) != bodySize)
            return std::nullopt;
    }
}

} // namespace ombrix
