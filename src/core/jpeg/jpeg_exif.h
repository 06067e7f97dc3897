#pragma once

#include "core/jpeg/jpeg_bytes.h"

// A JPEG's EXIF, as far as thumbnails and previews need it: the segment, put
// back into a thumbnail whole, and the orientation a preview is turned by.
namespace ombrix {

// The source's first "Exif" APP1 segment, marker and length included; empty
// when it has none. Only the header segments before the scan are searched.
JpegView exifSegment(JpegView jpeg);

// The orientation an EXIF APP1 segment (marker and length included) gives,
// 1-8; 1 when it names none or cannot be read. Only the first directory is
// read, and nothing outside the segment.
int exifOrientation(JpegView app1);

} // namespace ombrix
