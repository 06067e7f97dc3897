#include "core/jpeg/jpeg_codec.h"

#include "core/jpeg/turbojpeg_handles.h"

#include <turbojpeg.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace ombrix {
namespace {

using turbojpeg::Buffer;
using turbojpeg::Handle;

// A damaged tail still decodes to a whole picture (the missing rows grey);
// TurboJPEG reports that as a warning, which is as good as a thumbnail gets.
bool succeeded(int status, tjhandle handle)
{
    return status == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
}

} // namespace

std::optional<JpegBytes> recompressJpegPlanes(JpegView jpeg, int quality, std::size_t maxPlaneBytes)
{
    Handle decoder(tjInitDecompress());
    if (!decoder)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(decoder.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &subsampling, &colourSpace) != 0)
        return std::nullopt;
    // Raw planes of an RGB-, CMYK- or YCCK-coded JPEG are not Y, Cb and Cr:
    // compressing them as such would change the colours.
    if (colourSpace != TJCS_YCbCr && colourSpace != TJCS_GRAY)
        return std::nullopt;
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP)
        return std::nullopt;

    const int planeCount = subsampling == TJSAMP_GRAY ? 1 : 3;
    std::array<int, 3> strides{};
    std::array<std::size_t, 3> sizes{};
    std::size_t total = 0;
    for (int i = 0; i < planeCount; ++i) {
        strides[i] = tjPlaneWidth(i, width, subsampling);
        const auto size = tjPlaneSizeYUV(i, width, strides[i], height, subsampling);
        if (strides[i] <= 0 || size == static_cast<unsigned long>(-1))
            return std::nullopt;
        sizes[i] = std::size_t(size);
        total += sizes[i];
    }
    if (total > maxPlaneBytes)
        return std::nullopt;

    std::vector<unsigned char> storage(total);
    std::array<unsigned char *, 3> planes{};
    std::size_t offset = 0;
    for (int i = 0; i < planeCount; ++i) {
        planes[i] = storage.data() + offset;
        offset += sizes[i];
    }
    if (!succeeded(tjDecompressToYUVPlanes(decoder.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                                           planes.data(), width, strides.data(), height, 0),
                   decoder.get()))
        return std::nullopt;

    Handle encoder(tjInitCompress());
    if (!encoder)
        return std::nullopt;
    std::array<const unsigned char *, 3> sources{planes[0], planes[1], planes[2]};
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
    const int status = tjCompressFromYUVPlanes(encoder.get(), sources.data(), width, strides.data(), height,
                                               subsampling, &output, &outputSize, quality, 0);
    Buffer owned(output);
    if (status != 0)
        return std::nullopt;
    return JpegBytes(owned.get(), owned.get() + outputSize);
}

JpegBytes insertAfterStartOfImage(JpegView jpeg, JpegView segment)
{
    // Copied by hand: GCC 12 at -O3 takes three inserts into a reserved
    // vector for an overflow (-Wstringop-overflow).
    if (jpeg.size() < 2 || segment.empty())
        return JpegBytes(jpeg.begin(), jpeg.end());
    JpegBytes result(jpeg.size() + segment.size());
    std::memcpy(result.data(), jpeg.data(), 2);
    std::memcpy(result.data() + 2, segment.data(), segment.size());
    std::memcpy(result.data() + 2 + segment.size(), jpeg.data() + 2, jpeg.size() - 2);
    return result;
}

} // namespace ombrix
