#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The fast way through a requantization: the source's one Huffman-coded scan
// is read by our own decoder, each coefficient requantized as it comes, and
// the thumbnail's scan written from what is left. Neither libjpeg's
// coefficient arrays (36 MB for 12 megapixels) nor a second pass over them
// exist. A long scan is read by two threads, the second starting in the
// middle (see jpeg_scan.cpp). Only for what it can read exactly as libjpeg
// would; anything else, damage included, is left to libjpeg's path.

namespace ombrix::jpeg_scan {

// Starts `work` on another thread if one is free now, and says whether it did.
// Never queues: a caller that finds no thread does the work itself.
using RunAside = std::function<bool(std::function<void()>)>;

inline constexpr std::size_t kSplitBytes = 256 * 1024;

// Zigzag position -> natural (row-major) position in a block.
inline constexpr std::array<int, 64> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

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
    // Bounds what the decoded symbols may take; beyond it, libjpeg's path.
    qint64 maxMemory = 0;
    // Below this much entropy-coded data the helper is not worth waking.
    std::size_t splitBytes = kSplitBytes;
};

// The thumbnail, or absent where the scan is not one this reader takes as it
// is (libjpeg's path then decides).
std::optional<QByteArray> requantize(const Source &source, const RunAside &runAside);

// An optimal table for `frequency` (256 symbols and the code point kept free)
// with codes of at most 16 bits, by the procedure of the JPEG standard
// (Annex K.2). Every symbol baseline coding may emit gets a code, whether
// counted or not.
void fitTable(std::array<qint64, 257> frequency, bool dc, std::uint8_t bits[17], std::uint8_t values[256]);

} // namespace ombrix::jpeg_scan
