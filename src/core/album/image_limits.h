#pragma once

#include <QtGlobal>

// What a picture from a phone may cost us. A file's header can claim any size
// it likes; these bound what we are willing to decode, all in one place.
namespace ombrix::image_limits {

// A 100-megapixel sensor is the largest a phone carries today; anything beyond
// is kept unchanged rather than decoded.
inline constexpr qint64 kMaxPixels = 100'000'000;

// One decode's working memory (decoded pixels or coefficients, any converted
// copy, the encoded output): a 100-megapixel RGB picture fits, a 16-bit one
// of that size does not.
inline constexpr qint64 kMaxDecodeBytes = qint64(512) << 20;

// All decodes in flight together, whatever the number of workers or of phones
// asking: a decode that would go beyond it waits for others to finish.
inline constexpr qint64 kDecodeBudgetBytes = qint64(1) << 30;

// The JPEG paths read the whole file into memory; a larger JPEG is kept
// unchanged. Cameras write well under 64 MiB.
inline constexpr qint64 kMaxJpegFileBytes = qint64(256) << 20;

// A preview on the window's recent tiles is a few dozen pixels: nothing
// bigger than these is read for one (a JPEG file, a JPEG decoded at a
// reduced scale, another picture's declared size).
inline constexpr qint64 kMaxPreviewJpegFileBytes = qint64(64) << 20;
inline constexpr qint64 kMaxPreviewDecodedBytes = qint64(64) << 20;
inline constexpr qint64 kMaxPreviewOtherPixels = 40'000'000;

// The file systems we write to allow 255 bytes (UTF-8) per name.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// Sources whose thumbnail failed, remembered so that a request for one does
// not redo the work; the oldest is forgotten beyond this.
inline constexpr qsizetype kRememberedFailures = 1024;
// ... and tried again after this long even when the file has not changed, in
// case what failed was the disk or the folder rather than the picture.
inline constexpr qint64 kRetryFailureAfterMs = 10 * 60 * 1000;

} // namespace ombrix::image_limits
