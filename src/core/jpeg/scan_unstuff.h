#pragma once

#include "core/jpeg/scan_scratch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ombrix::jpeg_scan {

// Zeros after the scan's bytes: more than one MCU can read (10 blocks of at
// most 64 x 31 bits), so the decoder checks for the end once per MCU only.
inline constexpr std::size_t kPadding = 4096;

struct Restart {
    std::uint64_t position; // in bits, where the interval after the marker starts
    int number;             // 0..7 as written
};

// The scan's entropy-coded data without stuffing and markers.
struct Stream {
    const std::uint8_t *bytes = nullptr; // kPadding zeros after the data
    std::uint64_t bits = 0;
    std::vector<Restart> restarts;
};

// Up to the first marker other than RSTn, as libjpeg reads it: 0xFF 0x00 is
// 0xFF, fill bytes (0xFF) before a marker are skipped. Only the restart
// markers the scan is due (`dueRestarts`, one between each two intervals)
// are taken out; the data ends at the next one, as it ends for libjpeg at a
// marker it does not expect. A marker that comes early is still caught: the
// reader gets to it before the interval ahead of it is whole
// (restartIfDue). Absent where `memory` has no room for the data.
std::optional<Stream> unstuff(const std::uint8_t *data, std::size_t size, std::size_t dueRestarts,
                              Scratch<std::uint8_t> &memory);

} // namespace ombrix::jpeg_scan
