#pragma once

#include <QtGlobal>

#include <array>
#include <optional>

class QIODevice;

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
    qint64 pixels() const { return qint64(width) * height; }
    // Samples over all components, each plane padded to whole blocks of its
    // MCU, as a whole-image decode holds them (one byte each as pixels, two as
    // DCT coefficients).
    qint64 samples() const;
};

// Walks the header segments of the JPEG on `device` (from its current
// position) up to the frame header. Segment bodies are skipped, not read, so
// this costs a few reads whatever the file's size. Absent when the file is
// not a JPEG or ends, or reaches its scan, before a frame header.
std::optional<JpegFrame> readJpegFrame(QIODevice &device);

} // namespace ombrix
