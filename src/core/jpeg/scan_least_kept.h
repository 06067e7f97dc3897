#pragma once

namespace ombrix::jpeg_scan {

// The least magnitude that `ratio` (old step / new step) does not
// requantize to zero, by the rounding both paths use (which only grows with
// the magnitude); INT_MAX where no coefficient's magnitude survives.
int leastKept(float ratio);

} // namespace ombrix::jpeg_scan
