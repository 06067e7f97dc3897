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

// The source's first "Exif" APP1 segment, marker and length included; empty
// when it has none. Only the header segments before the scan are searched.
JpegView exifSegment(JpegView jpeg);

// `jpeg` (at least its start-of-image marker) with `segment` placed right
// after that marker.
JpegBytes insertAfterStartOfImage(JpegView jpeg, JpegView segment);

} // namespace ombrix
