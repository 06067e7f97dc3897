/*
 * Turns a JPEG table of code counts and symbols into the lookup and the canonical arrays that
 * symbolOf() and slowSymbol() read. Codes are handed out in order, shortest first, and each short
 * one fills the lookup slots that begin with it. The lookup must come in zeroed, as slots no short
 * code reaches are left alone.
 */
#include "core/jpeg/scan_huffman.h"

namespace ombrix::jpeg_scan {

bool buildDecoder(const HuffmanTable &table, bool dc, Decoder &decoder)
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
    decoder.values = table.values;
    std::int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = table.bits[std::size_t(length)];
        // Added to a code, this gives its index in values. After a single code of length 2, the
        // first of length 3 is 010 at index 1, so the offset is 1 - 2 = -1.
        decoder.offset[std::size_t(length)] = index - code;
        for (int i = 0; i < n; ++i, ++index, ++code) {
            if (code >= (1 << length))
                return false; // more codes than this length holds, or the all-ones one
            const int symbol = table.values[std::size_t(index)];
            if (length > kLookupBits)
                continue;
            const int shift = kLookupBits - length;
            std::uint32_t entry = std::uint32_t(length) | (std::uint32_t(symbol) << 8);
            const int size = symbol & 15;
            if (!dc && size + length <= kLookupBits) {
                // the value's bits are in the lookup index too: one entry per value
                for (int extra = 0; extra < (1 << shift); ++extra) {
                    int value = 0;
                    if (size) {
                        // The top `size` bits of extra are the value's. With length 4 and size 3,
                        // shift is 6; bits 010 give 2 - 8 + 1 = -5, and 101 gives 5.
                        const int bits = extra >> (shift - size);
                        value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
                    }
                    decoder.lookup[std::size_t((code << shift) | extra)] =
                        std::uint32_t(length + size) | kHasValue | (std::uint32_t(symbol) << 8) |
                        (std::uint32_t(std::uint16_t(std::int16_t(value))) << 16);
                }
            } else {
                for (int extra = 0; extra < (1 << shift); ++extra)
                    decoder.lookup[std::size_t((code << shift) | extra)] = entry;
            }
        }
        decoder.maxCode[std::size_t(length)] = n ? code - 1 : -1;
        if (code >= (1 << length))
            return false;
        code <<= 1;
    }
    return true;
}

} // namespace ombrix::jpeg_scan
