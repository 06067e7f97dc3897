#pragma once

#include "core/jpeg/jpeg_scan.h"
#include "core/jpeg/scan_bit_reader.h"

#include <array>
#include <cstdint>

namespace ombrix::jpeg_scan {

// The canonical code of one source table, for codes the lookups do not hold.
struct CanonicalCode {
    std::array<std::int32_t, 17> maxCode{}; // by length; -1: none
    std::array<std::int32_t, 17> offset{};
    std::array<std::uint8_t, 256> values{};
};

// The symbol of a code of `from` bits or more, its bits taken, or -1 where
// the next 16 bits hold none.
[[gnu::always_inline]] inline int canonicalSymbol(const CanonicalCode &code, BitReader &bits, unsigned from)
{
    for (unsigned length = from; length <= 16; ++length) {
        const std::int32_t value = std::int32_t(bits.peek(length));
        if (value <= code.maxCode[length]) {
            const std::int32_t index = value + code.offset[length];
            if (index < 0 || index > 255)
                return -1;
            bits.consume(length);
            return code.values[std::size_t(index)];
        }
    }
    return -1;
}

// A DC table: a lookup on the next kDcLookupBits bits. An entry is 0 (a
// longer code, or none), or: bits 0-4 the bits it takes, bit 5 set if the
// difference is in bits 16-31 (taken with the code), bits 8-15 the symbol.
inline constexpr int kDcLookupBits = 10;
inline constexpr std::uint32_t kHasValue = 1u << 5;

struct DcDecoder {
    std::array<std::uint32_t, 1 << kDcLookupBits> lookup{};
    CanonicalCode canonical;
};

// An AC table: a lookup on the next kAcLookupBits bits that decodes up to
// two symbols with their magnitude bits at once, since the decoder is bound
// by each lookup waiting for the bits the one before it took. An entry is 0
// (a code longer than the lookup, or none), or:
//   bits 0-4   the bits the whole entry takes
//   bits 5-9   the bits its first symbol takes alone
//   bit 10     two symbols
//   bit 11     decoded: each symbol with its value, in the fields below;
//              if clear, a code whose magnitude bits go beyond the lookup,
//              its symbol in bits 16-23
//   bits 16-39 the first symbol, bits 40-63 the second, each as
//              +0..3   zeros before its coefficient
//              +4..10  how far the position moves: zeros + 1, 16 for
//                      sixteen zeros, 64 for the end of the block
//              +11     its value's sign
//              +12..23 its value's magnitude (0 for no coefficient)
// A symbol that ends the block is never followed by a second.
inline constexpr int kAcLookupBits = 11;
inline constexpr std::uint64_t kTwoSymbols = 1u << 10;
inline constexpr std::uint64_t kDecoded = 1u << 11;
inline constexpr int kFirstSymbol = 16;
inline constexpr int kSecondSymbol = 40;
inline constexpr unsigned kEndOfBlock = 64;

struct AcDecoder {
    std::array<std::uint64_t, 1 << kAcLookupBits> lookup{};
    CanonicalCode canonical;
};

// As libjpeg builds its derived tables, with its checks: false for a table
// that claims more codes than fit, or a DC symbol over 15.
bool buildDecoder(const HuffmanTable &table, DcDecoder &decoder);
bool buildDecoder(const HuffmanTable &table, AcDecoder &decoder);

// The symbol a DC lookup entry without a value gives (taking its bits), or -1.
[[gnu::always_inline]] inline int symbolOf(std::uint32_t entry, const DcDecoder &decoder, BitReader &bits)
{
    if (!entry)
        return canonicalSymbol(decoder.canonical, bits, kDcLookupBits + 1);
    bits.consume(entry & 31);
    return int(entry >> 8) & 0xFF;
}

} // namespace ombrix::jpeg_scan
