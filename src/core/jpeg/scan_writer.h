#pragma once

#include "core/jpeg/jpeg_bytes.h"
#include "core/jpeg/jpeg_scan.h"
#include "core/jpeg/scan_block_reader.h"
#include "core/jpeg/scan_scratch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ombrix::jpeg_scan {

// A stretch of decoded MCUs: `mcus` of them from `dc` and `symbols`.
struct Piece {
    const std::int16_t *dc;
    const std::uint32_t *symbols;
    std::size_t symbolCount;
    std::size_t mcus;
};

// The thumbnail: JFIF, quality 30's tables, a baseline frame, Huffman tables
// fitted to every symbol it holds, one interleaved scan written from the
// pieces in order, no restart markers. Absent where the picture's allowance
// has no room for it.
std::optional<JpegBytes> write(const Source &source, const Layout &layout, const std::vector<Piece> &pieces,
                               Scratch<std::uint8_t> &memory, Scratch<std::int16_t> &differenceMemory);

} // namespace ombrix::jpeg_scan
