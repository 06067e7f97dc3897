#include "core/jpeg/scan_block_reader.h"

#include "core/jpeg/jpeg_constants.h"

#include <bit>
#include <cstdlib>

namespace ombrix::jpeg_scan {
namespace {

// Reads one block.
inline McuRead readBlock(BitReader &bits, const BlockKind &kind, std::int64_t &predictor, std::uint32_t *&out,
                         std::int16_t *dcOut)
{
    bits.refill();
    const int dcSize = symbolOf(kind.dc->lookup[bits.peek(kLookupBits)], *kind.dc, bits);
    if (dcSize < 0 || dcSize > 15)
        return McuRead::BadCode;
    if (dcSize)
        predictor += bits.receive(unsigned(dcSize));
    *dcOut = std::int16_t(predictor);

    const float *ratio = kind.ratio;
    const std::uint32_t *lookup = kind.ac->lookup.data();
    const std::uint32_t table = std::uint32_t(kind.table) << kTableShift;
    std::uint32_t *o = out;
    int last = 0;
    for (int k = 1; k < 64; ++k) {
        bits.refill();
        const std::uint32_t entry = lookup[bits.peek(kLookupBits)];
        int symbol;
        int value;
        if (entry & kHasValue) [[likely]] {
            bits.consume(entry & 31);
            symbol = int(entry >> 8) & 0xFF;
            value = std::int16_t(entry >> 16);
        } else {
            symbol = symbolOf(entry, *kind.ac, bits);
            if (symbol < 0)
                return McuRead::BadCode;
            value = (symbol & 15) ? bits.receive(unsigned(symbol & 15)) : 0;
        }
        if ((symbol & 15) == 0) {
            if (symbol != 0xF0)
                break; // end of block
            k += 15;   // sixteen zeros
            continue;
        }
        k += symbol >> 4;
        if (k > 63)
            return McuRead::LongRun;
        // At thumbnail quality all but a few percent of the coefficients
        // become zero, which the magnitude alone tells: the branch is nearly
        // always right, and the rest is done only for what is kept.
        const int magnitude = std::abs(value);
        if (magnitude < kind.keep[k]) [[likely]]
            continue;
        // On the magnitude, which rounds as the value does: exactly libjpeg's
        // path's arithmetic, so both give the same coefficients.
        const int rounded = jpeg::requantizedMagnitude(magnitude, ratio[k]);
        int run = k - last - 1;
        for (; run > 15; run -= 16)
            *o++ = 0xF0 | table;
        const unsigned size = unsigned(std::bit_width(unsigned(rounded)));
        const unsigned extra = (unsigned(rounded) ^ unsigned(value >> 31)) & ((1u << size) - 1);
        *o++ = unsigned(run << 4) | size | (extra << kExtraShift) | table;
        last = k;
    }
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
