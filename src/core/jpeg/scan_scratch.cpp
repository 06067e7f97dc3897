/*
 * Holds each thread's scratch arrays and ties them to a picture's allowance for as long as a
 * MemoryUse lives.
 */
#include "core/jpeg/scan_scratch.h"

namespace ombrix::jpeg_scan {
namespace {

// Beyond this a thread does not keep its memory after a thumbnail.
constexpr std::size_t kKeptMemory = std::size_t(64) << 20;

thread_local Memory tMemory;

} // namespace

std::size_t Memory::bytes() const
{
    return stream.bytes() + dc[0].bytes() + dc[1].bytes() + symbols[0].bytes() + symbols[1].bytes() + output.bytes() +
           differences.bytes();
}

void Memory::drawFrom(Allowance *allowance)
{
    stream.allowance = dc[0].allowance = dc[1].allowance = symbols[0].allowance = symbols[1].allowance =
        output.allowance = differences.allowance = allowance;
}

Memory &Memory::ofThisThread()
{
    return tMemory;
}

MemoryUse::MemoryUse(Allowance &allowance)
{
    tMemory.drawFrom(&allowance);
}

MemoryUse::~MemoryUse()
{
    // The arrays can outlive the allowance, so they must not keep a pointer to it. As declined
    // starts out true, leaving early frees them too.
    tMemory.drawFrom(nullptr);
    if (declined || tMemory.bytes() > kKeptMemory)
        tMemory = Memory();
}

} // namespace ombrix::jpeg_scan
