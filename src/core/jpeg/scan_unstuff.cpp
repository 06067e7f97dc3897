/*
 * Copies a scan's data in runs between 0xFF bytes, dropping stuffing and due restart markers and
 * noting where each marker stood.
 */
#include "core/jpeg/scan_unstuff.h"

#include <cstring>

namespace ombrix::jpeg_scan {

std::optional<Stream> unstuff(const std::uint8_t *data, std::size_t size, std::size_t dueRestarts,
                              Scratch<std::uint8_t> &memory)
{
    Stream stream;
    // Enough for any input: each step writes no more bytes than it reads, so the output never
    // outgrows size.
    std::uint8_t *const begin = memory.take(size + kPadding);
    if (!begin)
        return std::nullopt;
    std::uint8_t *out = begin;
    const std::uint8_t *p = data;
    const std::uint8_t *end = data + size;
    while (p < end) {
        const auto *mark = static_cast<const std::uint8_t *>(std::memchr(p, 0xFF, std::size_t(end - p)));
        const std::uint8_t *stop = mark ? mark : end;
        std::memcpy(out, p, std::size_t(stop - p));
        out += stop - p;
        if (!mark)
            break;
        const std::uint8_t *next = mark + 1;
        while (next < end && *next == 0xFF)
            ++next;
        if (next == end)
            break;
        if (*next == 0x00) {
            *out++ = 0xFF;
        } else if (*next >= 0xD0 && *next <= 0xD7 && stream.restarts.size() < dueRestarts) {
            // The position counts output bits, not source bits: with 12 bytes written so far, the
            // next interval starts at bit 96.
            stream.restarts.push_back({std::uint64_t(out - begin) * 8, *next - 0xD0});
        } else {
            break;
        }
        p = next + 1;
    }
    std::memset(out, 0, kPadding);
    stream.bytes = begin;
    stream.bits = std::uint64_t(out - begin) * 8;
    return stream;
}

} // namespace ombrix::jpeg_scan
