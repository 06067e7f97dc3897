/*
 * Finds the EXIF segment in a JPEG's header and reads the orientation from it. exifSegment returns
 * a view into the caller's bytes, which must outlive it. That view can go straight to
 * exifOrientation, which answers 1 for an empty one.
 */
#include "core/jpeg/jpeg_exif.h"

#include <cstring>

namespace ombrix {

JpegView exifSegment(JpegView jpeg)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return {};
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) { // fill byte before a marker
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // the scan (or the end) begins: no more header segments
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            pos += 2;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker, so a segment spans 2
        // + length bytes.
        const std::size_t length = (std::size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size())
            break;
        static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && length - 2 >= sizeof kExif && std::memcmp(&jpeg[pos + 4], kExif, sizeof kExif) == 0)
            return jpeg.subspan(pos, 2 + length);
        pos += 2 + length;
    }
    return {};
}

int exifOrientation(JpegView app1)
{
    // Marker, length, "Exif\0\0", then the TIFF header.
    constexpr std::size_t kTiff = 10;
    if (app1.size() < kTiff + 8)
        return 1;
    const JpegView tiff = app1.subspan(kTiff);
    const bool little = std::memcmp(tiff.data(), "II*\0", 4) == 0;
    if (!little && std::memcmp(tiff.data(), "MM\0*", 4) != 0)
        return 1;
    const auto byte = [&](std::size_t i) { return std::uint32_t(tiff[i]); };
    // The tag 0x0112 is stored as 01 12 in an MM file and as 12 01 in an II file.
    const auto u16 = [&](std::size_t i) { return little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1); };
    const auto u32 = [&](std::size_t i) { return little ? u16(i) | u16(i + 2) << 16 : u16(i) << 16 | u16(i + 2); };
    const std::size_t directory = u32(4);
    // Offsets count from the TIFF header, whose own eight bytes cannot hold the directory.
    if (directory < 8 || directory + 2 > tiff.size())
        return 1;
    const std::size_t entries = u16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow a two-byte count: with the directory at 8, the third entry
        // starts at 34.
        const std::size_t entry = directory + 2 + i * 12;
        if (entry + 12 > tiff.size())
            break;
        constexpr std::uint32_t kOrientationTag = 0x0112;
        constexpr std::uint32_t kShort = 3;
        if (u16(entry) != kOrientationTag)
            continue;
        if (u16(entry + 2) != kShort || u32(entry + 4) != 1)
            return 1;
        // A single SHORT fills the first two bytes of the four-byte value field, in either byte
        // order.
        const std::uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

} // namespace ombrix
