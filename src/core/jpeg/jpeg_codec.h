#pragma once

#include "core/jpeg/jpeg_bytes.h"

#include <cstddef>
#include <optional>

namespace ombrix {

// A JPEG re-encoded at `quality` (baseline, same size and chroma subsampling)
// straight from its decoded Y, Cb and Cr planes: no colour conversion either
// way. Absent when the source cannot take that path (not a JPEG, CMYK or RGB
// coded, a subsampling TurboJPEG does not name, planes above `maxPlaneBytes`);
// the caller then decodes it another way.
std::optional<JpegBytes> recompressJpegPlanes(JpegView jpeg, int quality, std::size_t maxPlaneBytes);

// `jpeg` (at least its start-of-image marker) with `segment` placed right
// after that marker.
JpegBytes insertAfterStartOfImage(JpegView jpeg, JpegView segment);

} // namespace ombrix
