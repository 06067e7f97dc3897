#pragma once

#include <QString>

namespace ombrix {

// The lower-case identifier of the system this build runs on: "windows",
// "linux" or "macos" (other systems report their kernel's name).
QString runningPlatform();

} // namespace ombrix
