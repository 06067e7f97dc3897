#pragma once

#include "core/jpeg/jpeg_scan.h"

#include <array>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <optional>

#include <jpeglib.h>

namespace ombrix::jpeg {

using ScanTables = std::array<jpeg_scan::HuffmanTable, 2 * NUM_HUFF_TBLS>;

// The scan reader's description of `source` (its header read, its source
// manager at the first scan's data) and of the thumbnail `target` is to
// become, where the reader can take it: one sequential Huffman scan holding
// every component in the frame's order. `tables` holds the source's Huffman
// tables the description points to.
std::optional<jpeg_scan::Source> scanSource(const jpeg_decompress_struct &source, const jpeg_compress_struct &target,
                                            ScanTables &tables);

} // namespace ombrix::jpeg
