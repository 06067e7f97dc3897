#pragma once

#include "core/jpeg/jpeg_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The fast way through a requantization: the source's one Huffman-coded scan
// is read by our own decoder, each coefficient requantized as it comes, and
// the thumbnail's scan written from what is left. Neither libjpeg's
// coefficient arrays (36 MB for 12 megapixels) nor a second pass over them
// exist. A long scan is read by two threads when a second one is idle, the
// second starting at the marker nearest the middle, or without markers at
// the middle bit until the first falls into step with it (scan_split.h).
// Only for what it can read exactly as libjpeg would; anything else, damage
// included, it declines, saying why, and libjpeg's path decides.
//
// The reader's jobs, one file each: scan_unstuff (the scan's bytes without
// stuffing), scan_bit_reader, scan_huffman (decoding), scan_block_reader
// (blocks and MCUs), scan_split (the two threads), scan_writer (the
// thumbnail), scan_least_kept (what survives requantization), huffman_fit
// (tables fitted to the symbols); scan_scratch holds their memory.

namespace ombrix::jpeg_scan {

// Starts `work` on another thread if one is free now, and says whether it did.
// Never queues: a caller that finds no thread does the work itself.
using RunAside = std::function<bool(std::function<void()>)>;

inline constexpr std::size_t kSplitBytes = 256 * 1024;

struct HuffmanTable {
    std::array<std::uint8_t, 17> bits{}; // [1..16]: how many codes of each length
    std::array<std::uint8_t, 256> values{};
};

struct Component {
    int id = 0;
    int hSampling = 1;
    int vSampling = 1;
    const HuffmanTable *dc = nullptr; // the source's
    const HuffmanTable *ac = nullptr;
    // old step / new step, in zigzag order
    std::array<float, 64> ratio{};
    int targetTable = 0; // 0: luma tables, 1: chroma tables
};

struct Source {
    const std::uint8_t *scan = nullptr; // right after the SOS segment
    std::size_t scanBytes = 0;           // to the end of the file
    int width = 0;
    int height = 0;
    std::vector<Component> components; // all of the frame's, in its order, all in the one scan
    int mcusPerRow = 0;
    int mcuRows = 0;
    int restartInterval = 0; // in MCUs; 0: none
    // The target's quantization tables in natural order: luma, chroma.
    std::array<std::array<std::uint16_t, 64>, 2> targetQuant{};
    // The JFIF APP0 segment to write: version, density unit and densities.
    std::array<std::uint8_t, 7> jfif{};
    // What the reader's arrays may hold at once, both threads' together;
    // beyond it, libjpeg's path.
    std::size_t maxMemory = 0;
    // Below this much entropy-coded data a helper is not worth waking.
    std::size_t splitBytes = kSplitBytes;
};

// Why the reader left a picture to libjpeg's path.
enum class Decline {
    None,
    NotOneScan,    // progressive, arithmetic-coded, or a first scan without every component
    Layout,        // no MCUs, over four components or ten blocks an MCU
    HuffmanTable,  // a table missing, or one libjpeg refuses
    Memory,        // beyond the memory allowed, or over 32 symbols kept a block
    BadCode,       // a code that is not in its table
    LongRun,       // a run of coefficients past the 63rd
    RestartMarker, // a restart marker missing, numbered wrong, or not where its interval ends
    CutShort,      // the data ends before the last MCU (at a marker libjpeg stops at too)
    HelperFailed,  // the helper could not read (out of memory)
};

const char *declineName(Decline decline);

struct Result {
    std::optional<JpegBytes> thumbnail; // absent: declined
    Decline declined = Decline::None;
};

Result requantize(const Source &source, const RunAside &runAside);

} // namespace ombrix::jpeg_scan
