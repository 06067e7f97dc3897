#include "core/jpeg/scan_block_reader.h"

#include "core/jpeg/jpeg_constants.h"

#include <bit>
#include <cstdlib>

namespace ombrix::jpeg_scan {
namespace {

// Where a kept coefficient goes: its symbol, after as many sixteen-zero
// symbols as its run needs.
[[gnu::always_inline]] inline void keepCoefficient(int position, int value, const float *ratio, std::uint32_t table,
                                                   int &last, std::uint32_t *&o)
{
    // On the magnitude, which rounds as the value does: exactly libjpeg's
    // path's arithmetic, so both give the same coefficients.
    const int rounded = jpeg::requantizedMagnitude(std::abs(value), ratio[position]);
    int run = position - last - 1;
    for (; run > 15; run -= 16)
        *o++ = 0xF0 | table;
    const unsigned size = unsigned(std::bit_width(unsigned(rounded)));
    const unsigned extra = (unsigned(rounded) ^ unsigned(value >> 31)) & ((1u << size) - 1);
    *o++ = unsigned(run << 4) | size | (extra << kExtraShift) | table;
    last = position;
}

// Reads one block.
inline McuRead readBlock(BitReader &bits, const BlockKind &kind, std::int64_t &predictor, std::uint32_t *&out,
                         std::int16_t *dcOut)
{
    bits.refill();
    const std::uint32_t dcEntry = kind.dc->lookup[bits.peek(kDcLookupBits)];
    if (dcEntry & kHasValue) [[likely]] {
        bits.consume(dcEntry & 31);
        predictor += std::int16_t(dcEntry >> 16);
    } else {
        const int dcSize = symbolOf(dcEntry, *kind.dc, bits);
        if (dcSize < 0 || dcSize > 15)
            return McuRead::BadCode;
        if (dcSize)
            predictor += bits.receive(unsigned(dcSize));
    }
    *dcOut = std::int16_t(predictor);

    const float *const ratio = kind.ratio;
    const int *const keep = kind.keep;
    const std::uint64_t *const lookup = kind.ac->lookup.data();
    const std::uint32_t table = std::uint32_t(kind.table) << kTableShift;
    std::uint32_t *o = out;
    int last = 0;
    int k = 1; // the next coefficient's position
    // One symbol's field (see AcDecoder): false for a run past the 63rd
    // coefficient. At thumbnail quality all but a few percent of the
    // coefficients become zero, which the magnitude alone tells: the branch
    // is nearly always right, and the rest is done only for what is kept. A
    // field with no coefficient has the magnitude 0, which is never kept; a
    // position past the 63rd keeps any magnitude, so that a run there is
    // caught on the same rare branch.
    const auto take = [&](std::uint64_t field, int magnitude) {
        const int position = k + int(field & 15);
        k += int(field >> 4) & 127;
        if (magnitude >= keep[position]) [[unlikely]] {
            if (position > 63)
                return false;
            keepCoefficient(position, (field >> 11) & 1 ? -magnitude : magnitude, ratio, table, last, o);
        }
        return true;
    };
    // One lookup: kMore while the block goes on.
    enum Step { kMore, kDone, kLongRun, kBadCode };
    const auto step = [&]() -> Step {
        const std::uint64_t entry = lookup[bits.peek(kAcLookupBits)];
        if (entry & kDecoded) [[likely]] {
            const std::uint64_t window = bits.window;
            const unsigned count = bits.count;
            bits.consume(unsigned(entry & 31));
            if (!take(entry >> kFirstSymbol, int(entry >> (kFirstSymbol + 12)) & 0xFFF))
                return kLongRun;
            if (k > 63) [[unlikely]] {
                // The first symbol filled the block: the second is the next block's.
                if (entry & kTwoSymbols) {
                    bits.window = window;
                    bits.count = count;
                    bits.consume(unsigned(entry >> 5) & 31);
                }
                return kDone;
            }
            if (!take(entry >> kSecondSymbol, int(entry >> (kSecondSymbol + 12))))
                return kLongRun;
            return k > 63 ? kDone : kMore;
        }
        // A code and magnitude of up to 31 bits: the window topped up first.
        bits.refill();
        int symbol;
        if (entry) {
            bits.consume(unsigned(entry & 31));
            symbol = int(entry >> kFirstSymbol) & 0xFF;
        } else {
            symbol = canonicalSymbol(kind.ac->canonical, bits, kAcLookupBits + 1);
            if (symbol < 0)
                return kBadCode;
        }
        const int size = symbol & 15;
        const int value = size ? bits.receive(unsigned(size)) : 0;
        const int zeros = symbol >> 4;
        const std::uint64_t field =
            size ? std::uint64_t(zeros) | (std::uint64_t(zeros + 1) << 4) | (std::uint64_t(value < 0) << 11)
                 : (std::uint64_t(symbol == 0xF0 ? 16 : kEndOfBlock) << 4);
        if (!take(field, std::abs(value)))
            return kLongRun;
        return k > 63 ? kDone : kMore;
    };
    // The window is topped up once every three lookups, not before each: the
    // top-up's load waits for the bits the lookup before took, and that wait
    // was half of each lookup's. A fast lookup takes at most kAcLookupBits
    // bits, a slow one tops up itself and then leaves at least 25, so three
    // in a row always find the bits they look at.
    static_assert(56 - 2 * kAcLookupBits >= kAcLookupBits && 56 - 31 - kAcLookupBits >= kAcLookupBits);
    Step state;
    for (unsigned lookups = 0;; ++lookups) {
        if (lookups % 3 == 0)
            bits.refill();
        if ((state = step()) != kMore)
            break;
    }
    if (state == kLongRun)
        return McuRead::LongRun;
    if (state == kBadCode)
        return McuRead::BadCode;
    *o++ = kEnd | (last == 63 ? kNoEob : 0) | table;
    out = o;
    return McuRead::Read;
}

} // namespace

McuRead readMcu(BitReader &bits, const Layout &layout, Predictors &predictors, Part &part)
{
    const std::size_t blocks = std::size_t(layout.blocksInMcu);
    std::uint32_t *symbols = part.symbolMemory->grow(part.symbols, blocks * kBlockEntries, part.symbolLimit);
    std::int16_t *dcs = part.dcMemory->grow(part.blocks, blocks, part.blockLimit);
    if (!symbols || !dcs)
        return McuRead::NoRoom;
    std::uint32_t *begin = symbols + part.symbols;
    std::int16_t *dc = dcs + part.blocks;
    std::uint32_t *out = begin;
    // A copy the compiler can keep in registers: the reader's fields are
    // unsigned like the symbols written, so through a reference every
    // symbol written would make it store and load them again.
    BitReader reader = bits;
    for (std::size_t b = 0; b < blocks; ++b) {
        const BlockKind &kind = layout.blocks[b];
        const McuRead read = readBlock(reader, kind, predictors[std::size_t(kind.component)], out, dc + b);
        if (read != McuRead::Read) {
            bits = reader;
            return read;
        }
    }
    bits = reader;
    part.symbols += std::size_t(out - begin);
    part.blocks += blocks;
    ++part.mcus;
    return McuRead::Read;
}

bool restartIfDue(const Stream &stream, int interval, std::size_t mcu, BitReader &bits, Predictors &predictors)
{
    if (interval == 0 || mcu == 0 || mcu % std::size_t(interval) != 0)
        return true;
    const std::size_t index = mcu / std::size_t(interval) - 1;
    if (index >= stream.restarts.size() || stream.restarts[index].number != int(index % 8) ||
        bits.position() > stream.restarts[index].position)
        return false;
    bits = BitReader(stream.bytes, stream.restarts[index].position);
    predictors.fill(0);
    return true;
}

} // namespace ombrix::jpeg_scan
