/*
 * Writes a whole baseline JPEG from the decoded pieces in two passes. tally() first requantizes
 * the DC values and counts the symbols; tables are fitted to those counts; then headers and scan
 * go out through a Writer, which gathers bits and stuffs a zero after each 0xFF of the scan. Both
 * passes must walk pieces, MCUs and blocks in the same order, as the second takes its DC
 * differences from the array the first filled. Where the scratch arrays find no room, the result
 * is nullopt.
 */
#include "core/jpeg/scan_writer.h"

#include "core/jpeg/huffman_fit.h"
#include "core/jpeg/jpeg_constants.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace ombrix::jpeg_scan {
namespace {

using Frequencies = std::array<std::array<std::int64_t, 257>, 2>; // by target table

// Per symbol, its code and length; for AC symbols with extra bits, the code
// is shifted to make room for them, so that one put writes both.
struct Encoder {
    std::array<std::uint32_t, 256> code{};
    std::array<std::uint8_t, 256> size{};
};

// Assigns canonical codes in table order, as buildDecoder() does. For AC symbol 0x23 with the
// 4-bit code 1010, the stored code is 1010000 and the size 7, leaving three low bits for the
// value. Symbols without a code keep size 0.
Encoder buildEncoder(const std::uint8_t bits[17], const std::uint8_t values[256], bool ac)
{
    Encoder encoder;
    std::uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length]; ++i, ++index, ++code) {
            const int symbol = values[index];
            const int extra = ac ? symbol & 15 : 0;
            encoder.code[std::size_t(symbol)] = code << extra;
            encoder.size[std::size_t(symbol)] = std::uint8_t(length + extra);
        }
        code <<= 1;
    }
    return encoder;
}

// Into a scratch array that grows as needed; the scan's bytes are written
// through a pointer, with room made once per MCU.
class Writer {
public:
    // Check ok() before writing.
    explicit Writer(Scratch<std::uint8_t> &memory, std::size_t reserve)
        : memory_(memory)
        , begin_(memory.take(reserve))
        , out_(begin_)
        , end_(begin_ ? begin_ + reserve : nullptr)
    {
    }
    // False once room could not be made: nothing more is written.
    bool ok() const { return begin_ != nullptr; }

    void bytes(std::initializer_list<int> values)
    {
        if (!room(values.size()))
            return;
        for (int v : values)
            *out_++ = std::uint8_t(v);
    }
    void word(int v) { bytes({(v >> 8) & 0xFF, v & 0xFF}); }
    void raw(const std::uint8_t *data, std::size_t n)
    {
        if (room(n))
            out_ = std::copy(data, data + n, out_);
    }
    // Room for `n` more bytes, so that put() need not check; false (and
    // nothing written from then on) where there is none.
    bool room(std::size_t n)
    {
        if (!begin_)
            return false;
        if (std::size_t(end_ - out_) < n) {
            const std::size_t used = std::size_t(out_ - begin_);
            // Growing may move the array, so out_ and end_ are set anew from the new start. On
            // failure all three pointers become null, which is what ok() and later calls to room()
            // go by.
            begin_ = memory_.grow(used, n, std::numeric_limits<std::size_t>::max());
            if (!begin_) {
                out_ = end_ = nullptr;
                return false;
            }
            out_ = begin_ + used;
            end_ = begin_ + memory_.capacity;
        }
        return true;
    }

    // `size` (at most 27) bits of `code`.
    void put(std::uint32_t code, unsigned size)
    {
        // At most 31 bits wait here, so 27 more fit the 64-bit window. Bits already written stay
        // above count_ and are cut off by the cast to 32 bits. `code` must have no bits above
        // `size`, or it would spoil those waiting.
        window_ = (window_ << size) | code;
        count_ += size;
        if (count_ >= 32) {
            count_ -= 32;
            const auto word = std::uint32_t(window_ >> count_);
            const std::uint32_t inverse = ~word; // a 0xFF byte is a zero byte here
            // Nonzero exactly when some byte of inverse is zero. For word 0x12FF3456, inverse is
            // 0xED00CBA9 and the test gives 0x00800000, so the bytes go out one by one with
            // stuffing.
            if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) [[likely]] {
                const std::uint32_t big = __builtin_bswap32(word);
                std::memcpy(out_, &big, 4);
                out_ += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8)
                    scanByte(int(word >> shift) & 0xFF);
            }
        }
    }
    void flushScan()
    {
        // At most 31 bits wait, so padding makes at most 4 bytes, or 8 when each is stuffed.
        // Waiting bits 101 go out as 10111111.
        if (!room(16))
            return;
        // pad with ones to a whole byte
        while (count_ % 8)
            put(1, 1);
        while (count_ > 0) {
            count_ -= 8;
            scanByte(int(window_ >> count_) & 0xFF);
        }
    }
    JpegBytes take() const { return JpegBytes(begin_, out_); }

private:
    void scanByte(int b)
    {
        *out_++ = std::uint8_t(b);
        if (b == 0xFF)
            *out_++ = 0;
    }
    Scratch<std::uint8_t> &memory_;
    std::uint8_t *begin_;
    std::uint8_t *out_;
    std::uint8_t *end_;
    std::uint64_t window_ = 0;
    unsigned count_ = 0;
};

// The JPEG size category: 0 for 0, 1 for 1 and -1, 3 for 5 and -5.
unsigned magnitudeBits(int value)
{
    return unsigned(std::bit_width(unsigned(std::abs(value))));
}

// The symbols the scan will hold, counted, for tables fitted to them; and
// each block's requantized DC difference, into `differences`.
void tally(const std::vector<Piece> &pieces, const Layout &layout, Frequencies &dc, Frequencies &ac,
           std::int16_t *differences)
{
    for (const Piece &piece : pieces) {
        const std::uint32_t *symbols = piece.symbols;
        // The mask keeps nine bits but a row has 257 slots, so an entry with the ninth bit set
        // must have the lower eight clear.
        for (std::size_t i = 0; i < piece.symbolCount; ++i)
            ++ac[(symbols[i] >> kTableShift) & 1][symbols[i] & 0x1FF];
    }
    // Kept by component and carried from one piece to the next, because the output has no restart
    // markers to reset the predictors. Pieces must therefore come in scan order.
    std::array<int, 4> last{};
    for (const Piece &piece : pieces) {
        const std::int16_t *decoded = piece.dc;
        for (std::size_t m = 0; m < piece.mcus; ++m) {
            for (int b = 0; b < layout.blocksInMcu; ++b) {
                const BlockKind &kind = layout.blocks[std::size_t(b)];
                // Each value is requantized before the difference is taken, so rounding errors do
                // not add up along the scan. Rounded values 10 and then 7 give the differences 10
                // and -3.
                const int rounded = jpeg::requantized(*decoded++, kind.ratio[0]);
                const int difference = rounded - last[std::size_t(kind.component)];
                last[std::size_t(kind.component)] = rounded;
                *differences++ = std::int16_t(difference);
                ++dc[std::size_t(kind.table)][magnitudeBits(difference)];
            }
        }
    }
}

void writeTable(Writer &w, int kind, int id, const std::uint8_t bits[17], const std::uint8_t values[256])
{
    int count = 0;
    for (int length = 1; length <= 16; ++length)
        count += bits[length];
    w.bytes({0xFF, 0xC4});
    // The length counts itself, the table's id byte, the 16 counts and the symbols: 31 for a table
    // of 12 symbols.
    w.word(2 + 1 + 16 + count);
    w.bytes({(kind << 4) | id});
    w.raw(bits + 1, 16);
    w.raw(values, std::size_t(count));
}

} // namespace

std::optional<JpegBytes> write(const Source &source, const Layout &layout, const std::vector<Piece> &pieces,
                               Scratch<std::uint8_t> &memory, Scratch<std::int16_t> &differenceMemory)
{
    // With a single component only table 0 is fitted and written, so its blocks and its
    // targetTable must refer to 0.
    const int tables = source.components.size() > 1 ? 2 : 1;
    Frequencies dcFrequency{}, acFrequency{};
    std::int16_t *const differences = differenceMemory.take(layout.totalMcus * std::size_t(layout.blocksInMcu));
    if (!differences)
        return std::nullopt;
    tally(pieces, layout, dcFrequency, acFrequency, differences);
    std::uint8_t dcBits[2][17]{}, dcValues[2][256]{}, acBits[2][17]{}, acValues[2][256]{};
    std::array<Encoder, 2> dcEncoder, acEncoder;
    for (int t = 0; t < tables; ++t) {
        jpeg::fitTable(dcFrequency[std::size_t(t)], true, dcBits[t], dcValues[t]);
        jpeg::fitTable(acFrequency[std::size_t(t)], false, acBits[t], acValues[t]);
        dcEncoder[std::size_t(t)] = buildEncoder(dcBits[t], dcValues[t], false);
        acEncoder[std::size_t(t)] = buildEncoder(acBits[t], acValues[t], true);
    }

    // Only a first guess at the size; room() enlarges the array when the output needs more.
    Writer w(memory, source.scanBytes / 4 + 4096);
    if (!w.ok())
        return std::nullopt;
    w.bytes({0xFF, 0xD8, 0xFF, 0xE0});
    // The length is fixed at 16: 2 for itself, 5 for the name and 2 for the empty thumbnail size,
    // which leaves exactly 7 bytes for source.jfif.
    w.word(16);
    w.bytes({'J', 'F', 'I', 'F', 0});
    w.raw(source.jfif.data(), source.jfif.size());
    w.bytes({0, 0});
    for (int t = 0; t < tables; ++t) {
        w.bytes({0xFF, 0xDB});
        w.word(2 + 1 + 64);
        w.bytes({t});
        // The file lists quantization steps in zigzag order, while targetQuant is indexed through
        // kNaturalOrder to find the step for each k.
        for (int k = 0; k < 64; ++k)
            w.bytes({source.targetQuant[std::size_t(t)][std::size_t(jpeg::kNaturalOrder[std::size_t(k)])]});
    }
    const int n = int(source.components.size());
    w.bytes({0xFF, 0xC0});
    w.word(8 + 3 * n);
    w.bytes({8});
    w.word(source.height);
    w.word(source.width);
    w.bytes({n});
    for (const Component &c : source.components)
        w.bytes({c.id, (c.hSampling << 4) | c.vSampling, c.targetTable});
    for (int t = 0; t < tables; ++t) {
        writeTable(w, 0, t, dcBits[t], dcValues[t]);
        writeTable(w, 1, t, acBits[t], acValues[t]);
    }
    w.bytes({0xFF, 0xDA});
    w.word(6 + 2 * n);
    w.bytes({n});
    for (const Component &c : source.components)
        w.bytes({c.id, (c.targetTable << 4) | c.targetTable});
    // Coefficients 0 to 63 in one scan, without successive approximation, as baseline requires.
    w.bytes({0, 63, 0});

    // The scan. Each block: its DC difference, then its AC symbols as read.
    // Every symbol at most 27 bits, doubled by stuffing at worst.
    const std::size_t mcuBytes = std::size_t(layout.blocksInMcu) * kBlockEntries * 27 * 2 / 8 + 16;
    const std::int16_t *difference = differences;
    for (const Piece &piece : pieces) {
        const std::uint32_t *symbols = piece.symbols;
        for (std::size_t m = 0; m < piece.mcus; ++m) {
            // put() writes unchecked, so room for a worst-case MCU has to be there before its
            // first block.
            if (!w.room(mcuBytes))
                return std::nullopt;
            for (int b = 0; b < layout.blocksInMcu; ++b) {
                const BlockKind &kind = layout.blocks[std::size_t(b)];
                const Encoder &dc = dcEncoder[std::size_t(kind.table)];
                const Encoder &ac = acEncoder[std::size_t(kind.table)];
                const int diff = *difference++;
                const unsigned size = magnitudeBits(diff);
                // Negative differences are stored as diff - 1 cut to `size` bits: -5 becomes -6,
                // whose low three bits are 010, while 5 stays 101. A zero difference has size 0
                // and adds no bits.
                const unsigned extra = unsigned(diff + (diff >> 31)) & ((1u << size) - 1);
                w.put((dc.code[size] << size) | extra, dc.size[size] + size);
                for (;; ++symbols) {
                    const std::uint32_t entry = *symbols;
                    // Each block's symbols must close with an end entry, even if it has no others,
                    // or the loop would run on into the next block. Symbol 0, the end-of-block
                    // code, is written unless the entry carries kNoEob.
                    if (entry & kEnd) {
                        if (!(entry & kNoEob))
                            w.put(ac.code[0], ac.size[0]);
                        ++symbols;
                        break;
                    }
                    const unsigned symbol = entry & 0xFF;
                    // The code was shifted left in buildEncoder(), so the value's bits, at most
                    // 10, drop into the zeros below it.
                    w.put(ac.code[symbol] | ((entry >> kExtraShift) & 0x3FF), ac.size[symbol]);
                }
            }
        }
    }
    w.flushScan();
    w.bytes({0xFF, 0xD9});
    // A failed flushScan() or bytes() writes nothing and reports nothing itself, so this check
    // catches it before the result is taken.
    if (!w.ok())
        return std::nullopt;
    return w.take();
}

} // namespace ombrix::jpeg_scan
