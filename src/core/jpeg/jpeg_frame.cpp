/*
 * Reads a JPEG's frame header without decoding the picture, and works out from it how many samples
 * a whole decode holds. One walker serves every JpegInput; the overload for bytes in memory only
 * wraps them in a MemoryInput. It goes from segment to segment up to the first frame marker, whose
 * body parseFrame turns into a JpegFrame.
 */
#include "core/jpeg/jpeg_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ombrix {
namespace {

bool isFrameMarker(int marker)
{
    // SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Rounds up, for a >= 0 and b > 0: 17 over 8 gives 3.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

// The body holds the precision, height and width in two bytes each, the component count, then
// three bytes per component. A zero dimension or count is refused, as is a body too short for the
// components it declares.
std::optional<JpegFrame> parseFrame(int marker, const std::vector<std::uint8_t> &body)
{
    if (body.size() < 6)
        return std::nullopt;
    JpegFrame frame;
    frame.marker = marker;
    frame.precision = body[0];
    frame.height = (body[1] << 8) | body[2];
    frame.width = (body[3] << 8) | body[4];
    frame.componentCount = body[5];
    if (frame.width == 0 || frame.height == 0 || frame.componentCount == 0 ||
        body.size() < 6 + 3 * std::size_t(frame.componentCount))
        return std::nullopt;
    for (int i = 0; i < std::min(frame.componentCount, 4); ++i) {
        // Horizontal is the high half, vertical the low: 0x21 means 2 by 1. A zero factor is
        // raised to 1, because samples() divides by it.
        const int factors = body[std::size_t(6 + 3 * i + 1)];
        frame.components[std::size_t(i)] = {std::max(1, factors >> 4), std::max(1, factors & 0x0F)};
    }
    return frame;
}

class MemoryInput : public JpegInput {
public:
    explicit MemoryInput(JpegView bytes)
        : bytes_(bytes)
    {
    }
    std::size_t read(std::uint8_t *into, std::size_t size) override
    {
        size = std::min(size, bytes_.size() - at_);
        if (size == 0)
            return 0; // `into` may be null then (an empty frame body)
        std::memcpy(into, bytes_.data() + at_, size);
        at_ += size;
        return size;
    }
    bool skip(std::size_t size) override
    {
        if (size > bytes_.size() - at_)
            return false;
        at_ += size;
        return true;
    }

private:
    JpegView bytes_;
    // Stays within bytes_.size(), so the subtractions in read() and skip() cannot wrap.
    std::size_t at_ = 0;
};

// By JpegInput's contract a short read means the input has ended, so there is no retry.
bool readAll(JpegInput &input, std::uint8_t *into, std::size_t size)
{
    return input.read(into, size) == size;
}

} // namespace

std::int64_t JpegFrame::samples() const
{
    int maxH = 1, maxV = 1;
    for (int i = 0; i < std::min(componentCount, 4); ++i) {
        maxH = std::max(maxH, components[std::size_t(i)].horizontal);
        maxV = std::max(maxV, components[std::size_t(i)].vertical);
    }
    std::int64_t total = 0;
    for (int i = 0; i < componentCount; ++i) {
        // Components past the fourth are rare enough to be costed like the first.
        const Component c = components[std::size_t(std::min(i, 3))];
        // For 17 by 17 pixels with 2x2, 1x1 and 1x1 sampling, the first plane needs 3 blocks each
        // way, padded to 4: 1024 samples. The other two are 9 samples wide and high, so 2 blocks
        // each way: 256 each, 1536 in all.
        const std::int64_t blocksWide = ceilDiv(ceilDiv(std::int64_t(width) * c.horizontal, maxH), 8);
        const std::int64_t blocksHigh = ceilDiv(ceilDiv(std::int64_t(height) * c.vertical, maxV), 8);
        total += ceilDiv(blocksWide, c.horizontal) * c.horizontal * ceilDiv(blocksHigh, c.vertical) * c.vertical * 64;
    }
    return total;
}

std::optional<JpegFrame> readJpegFrame(JpegInput &input)
{
    std::uint8_t start[2];
    if (!readAll(input, start, 2) || start[0] != 0xFF || start[1] != 0xD8)
        return std::nullopt;
    for (;;) {
        std::uint8_t head[2];
        if (!readAll(input, head, 2) || head[0] != 0xFF)
            return std::nullopt;
        int marker = head[1];
        while (marker == 0xFF) { // fill bytes before a marker
            std::uint8_t next;
            if (!readAll(input, &next, 1))
                return std::nullopt;
            marker = next;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) // markers without a length
            continue;
        // A scan, an end, a second start or a zero byte here means that no frame header came
        // first.
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8 || marker == 0x00)
            return std::nullopt;
        std::uint8_t length[2];
        if (!readAll(input, length, 2))
            return std::nullopt;
        // The length counts its own two bytes, already read; below 2 it is malformed.
        const int bodySize = ((length[0] << 8) | length[1]) - 2;
        if (bodySize < 0)
            return std::nullopt;
        if (isFrameMarker(marker)) {
            // A frame header cut short still gives what it holds.
            std::vector<std::uint8_t> body(static_cast<std::size_t>(bodySize));
            // Shrunk to the bytes that arrived, so that parseFrame's size checks see the real
            // length rather than the declared one.
            body.resize(input.read(body.data(), body.size()));
            return parseFrame(marker, body);
        }
        if (!input.skip(std::size_t(bodySize)))
            return std::nullopt;
    }
}

std::optional<JpegFrame> readJpegFrame(JpegView jpeg)
{
    MemoryInput input(jpeg);
    return readJpegFrame(input);
}

} // namespace ombrix
