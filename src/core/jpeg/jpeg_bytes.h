#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The JPEG layer takes and gives plain bytes: it links no Qt, so that what
// parses a phone's pictures can be built and fuzzed on its own.
namespace ombrix {

using JpegBytes = std::vector<std::uint8_t>;
using JpegView = std::span<const std::uint8_t>;

} // namespace ombrix
