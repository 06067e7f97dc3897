#pragma once

#include "core/jpeg/jpeg_scan.h"
#include "core/jpeg/scan_bit_reader.h"

#include <array>
#include <cstdint>

namespace ombrix::jpeg_scan {

inline constexpr int kLookupBits = 10;

// One source table: a lookup on the next kLookupBits bits, and canonical
// decoding for longer codes. An entry of the lookup is 0 (not there),
// or: bits 0-4 the bits it takes, bit 5 set if the coefficient's value is in
// bits 16-31 (taken with the code), bits 8-15 the symbol.
struct Decoder {
    std::array<std::uint32_t, 1 << kLookupBits> lookup{};
    std::array<std::int32_t, 17> maxCode{}; // by length; -1: none
    std::array<std::int32_t, 17> offset{};
    std::array<std::uint8_t, 256> values{};
};

inline constexpr std::uint32_t kHasValue = 1u << 5;

// As libjpeg builds its derived tables, with its checks: false for a table
// that claims more codes than fit, or a DC symbol over 15.
bool buildDecoder(const HuffmanTable &table, bool dc, Decoder &decoder);

// A code longer than the lookup, or none at all (-1).
[[gnu::always_inline]] inline int slowSymbol(const Decoder &decoder, BitReader &bits)
{
    for (unsigned length = kLookupBits + 1; length <= 16; ++length) {
        const std::int32_t code = std::int32_t(bits.peek(length));
        if (code <= decoder.maxCode[length]) {
            const std::int32_t index = code + decoder.offset[length];
            if (index < 0 || index > 255)
                return -1;
            bits.consume(length);
            return decoder.values[std::size_t(index)];
        }
    }
    return -1;
}

// The symbol a lookup entry without a value gives (taking its bits), or -1.
[[gnu::always_inline]] inline int symbolOf(std::uint32_t entry, const Decoder &decoder, BitReader &bits)
{
    if (!entry)
        return slowSymbol(decoder, bits);
    bits.consume(entry & 31);
    return int(entry >> 8) & 0xFF;
}

} // namespace ombrix::jpeg_scan
