#pragma once

#include "core/jpeg/scan_bit_reader.h"
#include "core/jpeg/scan_huffman.h"
#include "core/jpeg/scan_scratch.h"
#include "core/jpeg/scan_unstuff.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Reading blocks and MCUs: each block's Huffman symbols decoded, each
// coefficient requantized as it comes, only the survivors kept, as the
// symbols the thumbnail's scan will hold.
namespace ombrix::jpeg_scan {

inline constexpr int kMaxBlocksInMcu = 10;

// One entry per emitted symbol: in bits 0-8 the symbol, in bits 9-18 its
// extra bits, in bit 29 the table it is coded with. A block ends with an
// entry that has kEnd set, and in bits 0-8 either 0, the end-of-block
// symbol, or kNoEob when its last coefficient was the 63rd (none is written
// then). Bits 0-8 are what is counted for the tables, whatever the entry:
// fitTable ignores the 257th count.
inline constexpr std::uint32_t kEnd = 1u << 31;
inline constexpr std::uint32_t kNoEob = 256;
inline constexpr int kTableShift = 29;
inline constexpr int kExtraShift = 9;

// Positions a run of zeros can reach from the 63rd coefficient, and one more.
inline constexpr int kKeepPositions = 64 + 16;

// A block's entries at most: 63 coefficients, three runs of sixteen zeros, the end.
inline constexpr std::size_t kBlockEntries = 67;

struct BlockKind {
    const DcDecoder *dc;
    const AcDecoder *ac;
    const float *ratio; // zigzag order
    const int *keep;    // by zigzag position: the least magnitude that survives requantization; 0 past the 63rd
    int component;      // index of its DC predictor
    int table;          // target table
};

struct Layout {
    std::array<BlockKind, kMaxBlocksInMcu> blocks{};
    int blocksInMcu = 0;
    std::size_t totalMcus = 0;
};

// What one reader (the caller, or the helper) decoded, in scratch arrays:
// per block its DC (before requantization, decoding order), and the symbols.
struct Part {
    Scratch<std::int16_t> *dcMemory;
    Scratch<std::uint32_t> *symbolMemory;
    std::size_t symbolLimit = 0; // entries it may hold
    std::size_t blockLimit = 0;
    std::size_t blocks = 0;
    std::size_t symbols = 0;
    std::size_t mcus = 0;

    const std::int16_t *dc() const { return dcMemory->data.get(); }
    const std::uint32_t *symbolData() const { return symbolMemory->data.get(); }
};

using Predictors = std::array<std::int64_t, 4>;

enum class McuRead {
    Read,
    BadCode, // a code not in its table
    LongRun, // a run past the 63rd coefficient
    NoRoom,  // its symbols would go beyond the part's limit or the picture's allowance
};

// One MCU onto `part`, room made first. `bits` ends where reading stopped.
McuRead readMcu(BitReader &bits, const Layout &layout, Predictors &predictors, Part &part);

// Takes the position to the next restart interval, if `mcu` begins one.
// false if the marker is not where it must be.
bool restartIfDue(const Stream &stream, int interval, std::size_t mcu, BitReader &bits, Predictors &predictors);

} // namespace ombrix::jpeg_scan
