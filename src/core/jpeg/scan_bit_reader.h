#pragma once

#include <cstdint>
#include <cstring>

namespace ombrix::jpeg_scan {

// Bits MSB first from a 64-bit window that is topped up before each symbol
// (the branch-free refill of a byte-aligned reader). The position is exact:
// the window holds the stream's bits [ptr x 8 - count, ptr x 8). Reads past
// the data go into the stream's padding; the caller checks the position
// once per MCU.
struct BitReader {
    const std::uint8_t *base;
    const std::uint8_t *ptr;
    std::uint64_t window = 0;
    unsigned count = 0;

    BitReader(const std::uint8_t *bytes, std::uint64_t position)
        : base(bytes)
        , ptr(bytes + position / 8)
    {
        refill();
        consume(unsigned(position % 8));
    }
    static std::uint64_t load(const std::uint8_t *p)
    {
        std::uint64_t value;
        std::memcpy(&value, p, sizeof value);
        return __builtin_bswap64(value);
    }
    void refill()
    {
        window |= load(ptr) >> count;
        ptr += (63 - count) >> 3;
        count |= 56;
    }
    std::uint64_t position() const { return std::uint64_t(ptr - base) * 8 - count; }
    unsigned peek(unsigned n) const { return unsigned(window >> (64 - n)); }
    void consume(unsigned n)
    {
        window <<= n;
        count -= n;
    }
    // The JPEG "extend" of the next `size` (1..15) bits.
    int receive(unsigned size)
    {
        const int bits = int(peek(size));
        consume(size);
        return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    }
};

} // namespace ombrix::jpeg_scan
