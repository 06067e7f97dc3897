#pragma once

#include "core/jpeg/jpeg_bytes.h"
#include "core/jpeg/jpeg_scan.h"

#include <cstddef>
#include <optional>

namespace ombrix {

// `jpeg` at `quality` without leaving the DCT domain: its coefficients are
// read, requantized to the tables jpeg_set_quality(quality) gives (each one
// becomes round(old x q_old / q_new)) and written as a baseline JPEG with
// Huffman tables fitted to them. Pixel size and chroma layout stay as they
// were; nothing is decoded to pixels. Absent when the source takes the pixel
// path instead: arithmetic coding, other than 8-bit precision, other than
// greyscale or Y/Cb/Cr components, more than `maxMemory` bytes of working
// memory, or damage that libjpeg cannot get past. The source's APPn segments
// are not copied. A long sequential scan is read on two threads when
// `runAside` finds a second one free.
std::optional<JpegBytes> requantizeJpeg(JpegView jpeg, int quality, std::size_t maxMemory,
                                        const jpeg_scan::RunAside &runAside = {});

// The same with one way of reading only, so that tests can hold the scan
// reader to what libjpeg reads (and see why it declined), and fuzzing can
// make it share small scans.
enum class JpegReader { ScanReader, Libjpeg };
std::optional<JpegBytes> requantizeJpegWith(JpegReader reader, JpegView jpeg, int quality, std::size_t maxMemory,
                                            const jpeg_scan::RunAside &runAside = {},
                                            std::size_t splitBytes = jpeg_scan::kSplitBytes,
                                            jpeg_scan::Decline *declined = nullptr);

} // namespace ombrix
