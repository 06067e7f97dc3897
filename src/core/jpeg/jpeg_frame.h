#pragma once

#include "core/jpeg/jpeg_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ombrix {

// What a JPEG's frame header (SOF) declares, read before anything is decoded.
struct JpegFrame {
    struct Component {
        int horizontal = 1; // sampling factors
        int vertical = 1;
    };

    int marker = 0; // 0xC0 baseline, 0xC1 extended, 0xC2 progressive, …
    int precision = 0;
    int width = 0;
    int height = 0;
    int componentCount = 0;
    std::array<Component, 4> components{}; // the first four

    bool progressive() const { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }
    bool arithmetic() const { return marker >= 0xC9; }
    bool lossless() const { return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF; }
    std::int64_t pixels() const { return std::int64_t(width) * height; }
    // Samples over all components, each plane padded to whole blocks of its
    // MCU, as a whole-image decode holds them (one byte each as pixels, two as
    // DCT coefficients).
    std::int64_t samples() const;
};

// Where a JPEG's header is read from: a file, say, whose segment bodies are
// skipped without being read.
class JpegInput {
public:
    virtual ~JpegInput() = default;
    // Up to `size` bytes into `into`; fewer only where the input ends.
    virtual std::size_t read(std::uint8_t *into, std::size_t size) = 0;
    // `size` bytes passed over, or false.
    virtual bool skip(std::size_t size) = 0;
};

// Walks the header segments on `input` (from where it stands) up to the
// frame header. Segment bodies are skipped, not read, so this costs a few
// reads whatever the file's size. Absent when the file is not a JPEG or
// ends, or reaches its scan, before a frame header.
std::optional<JpegFrame> readJpegFrame(JpegInput &input);
// The same from bytes in memory.
std::optional<JpegFrame> readJpegFrame(JpegView jpeg);

} // namespace ombrix
