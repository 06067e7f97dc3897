#pragma once

// Owners for what TurboJPEG hands out, so that every way out of a function
// frees them.

#include <turbojpeg.h>

#include <memory>

namespace ombrix::turbojpeg {

struct HandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

} // namespace ombrix::turbojpeg
