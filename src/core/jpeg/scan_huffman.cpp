#include "core/jpeg/scan_huffman.h"

#include <cstdlib>
#include <vector>

namespace ombrix::jpeg_scan {
namespace {

// The JPEG "extend" of `size` bits.
int extended(int bits, int size)
{
    if (!size)
        return 0;
    return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

// Walks the table's codes as libjpeg derives them, with its checks, calling
// `each(code, length, symbol)` for every one; false for a table libjpeg
// refuses.
template <typename Each> bool canonicalCodes(const HuffmanTable &table, bool dc, CanonicalCode &canonical, Each each)
{
    int total = 0;
    for (int length = 1; length <= 16; ++length)
        total += table.bits[std::size_t(length)];
    if (total > 256)
        return false;
    for (int i = 0; dc && i < total; ++i) {
        if (table.values[std::size_t(i)] > 15)
            return false; // a DC difference has at most 15 bits
    }
    canonical.values = table.values;
    std::int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = table.bits[std::size_t(length)];
        canonical.offset[std::size_t(length)] = index - code;
        for (int i = 0; i < n; ++i, ++index, ++code) {
            if (code >= (1 << length))
                return false; // more codes than this length holds, or the all-ones one
            each(code, length, int(table.values[std::size_t(index)]));
        }
        canonical.maxCode[std::size_t(length)] = n ? code - 1 : -1;
        if (code >= (1 << length))
            return false;
        code <<= 1;
    }
    return true;
}

// One AC symbol as an entry's field (see AcDecoder).
std::uint64_t symbolField(int symbol, int value)
{
    const int size = symbol & 15;
    int zeros = 0;
    unsigned advance = kEndOfBlock; // any other (run, 0) symbol ends the block, as in libjpeg
    if (size) {
        zeros = symbol >> 4;
        advance = unsigned(zeros) + 1;
    } else if (symbol == 0xF0) {
        advance = 16;
    }
    return std::uint64_t(zeros) | (std::uint64_t(advance) << 4) | (std::uint64_t(value < 0) << 11) |
           (std::uint64_t(std::abs(value)) << 12);
}

} // namespace

bool buildDecoder(const HuffmanTable &table, DcDecoder &decoder)
{
    return canonicalCodes(table, true, decoder.canonical, [&decoder](int code, int length, int symbol) {
        if (length > kDcLookupBits)
            return;
        const int shift = kDcLookupBits - length;
        const int size = symbol; // checked: at most 15
        for (int extra = 0; extra < (1 << shift); ++extra) {
            std::uint32_t entry = std::uint32_t(length) | (std::uint32_t(symbol) << 8);
            if (size + length <= kDcLookupBits) {
                // the difference's bits are in the lookup index too
                const int value = extended(extra >> (shift - size), size);
                entry = std::uint32_t(length + size) | kHasValue | (std::uint32_t(symbol) << 8) |
                        (std::uint32_t(std::uint16_t(std::int16_t(value))) << 16);
            }
            decoder.lookup[std::size_t((code << shift) | extra)] = entry;
        }
    });
}

bool buildDecoder(const HuffmanTable &table, AcDecoder &decoder)
{
    constexpr int bits = kAcLookupBits;
    auto &lookup = decoder.lookup;
    lookup.fill(0);
    // First every entry with one symbol.
    const bool ok = canonicalCodes(table, false, decoder.canonical, [&lookup](int code, int length, int symbol) {
        if (length > bits)
            return;
        const int shift = bits - length;
        const int size = symbol & 15;
        for (int extra = 0; extra < (1 << shift); ++extra) {
            std::uint64_t entry = std::uint64_t(length) | (std::uint64_t(symbol) << kFirstSymbol);
            if (size + length <= bits) {
                const int value = extended(extra >> (shift - size), size);
                const int taken = length + size;
                entry = std::uint64_t(taken) | (std::uint64_t(taken) << 5) | kDecoded |
                        (symbolField(symbol, value) << kFirstSymbol);
            }
            lookup[std::size_t((code << shift) | extra)] = entry;
        }
    });
    if (!ok)
        return false;
    // Then a second symbol after each first that leaves the block open,
    // where the bits left in the index hold it whole.
    const std::vector<std::uint64_t> single(lookup.begin(), lookup.end());
    for (std::size_t index = 0; index < lookup.size(); ++index) {
        const std::uint64_t first = single[index];
        if (!(first & kDecoded) || ((first >> (kFirstSymbol + 4)) & 127) == kEndOfBlock)
            continue;
        const int taken = int(first & 31);
        const int left = bits - taken;
        if (left <= 0)
            continue;
        const std::uint64_t second = single[(index & ((std::size_t(1) << left) - 1)) << taken];
        if (!(second & kDecoded) || int(second & 31) > left)
            continue;
        lookup[index] = std::uint64_t(taken + int(second & 31)) | (std::uint64_t(taken) << 5) | kTwoSymbols | kDecoded |
                        (first & (std::uint64_t(0xFFFFFF) << kFirstSymbol)) |
                        (((second >> kFirstSymbol) & 0xFFFFFF) << kSecondSymbol);
    }
    return true;
}

} // namespace ombrix::jpeg_scan
