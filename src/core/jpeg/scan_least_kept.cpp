#include "core/jpeg/scan_least_kept.h"

#include "core/jpeg/jpeg_constants.h"

#include <algorithm>
#include <limits>

namespace ombrix::jpeg_scan {

int leastKept(float ratio)
{
    if (!(ratio > 0) || ratio < 1.0f / (1 << 16))
        return std::numeric_limits<int>::max();
    const auto kept = [ratio](int magnitude) { return jpeg::requantizedMagnitude(magnitude, ratio) != 0; };
    // From an estimate, then to the exact boundary either way.
    int least = std::max(int(std::min(0.5f / ratio, float(1 << 20))) - 2, 1);
    while (least > 1 && kept(least - 1))
        --least;
    while (!kept(least)) {
        if (++least > 1 << 16)
            return std::numeric_limits<int>::max(); // beyond any coefficient's magnitude
    }
    return least;
}

} // namespace ombrix::jpeg_scan
