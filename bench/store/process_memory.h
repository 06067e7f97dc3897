#pragma once

// This process's memory as the kernel counts it (/proc/self/status), in KiB;
// -1 where it cannot be read.

namespace ombrix::bench {

long currentRssKiB();
long peakRssKiB();
// Starts the peak over from the current resident size.
void resetPeakRss();

} // namespace ombrix::bench
