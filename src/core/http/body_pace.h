#pragma once

#include <chrono>
#include <cstdint>

namespace ombrix::http {

// Holds a request body to a minimum average rate: each window of time must
// bring at least so many bytes. A peer that trickles a byte now and then to
// keep a connection (and its temporary file) forever is cut off; a slow but
// honest phone is far above the rate. Times come from the caller, so tests
// need no clock.
class BodyPace {
public:
    using Clock = std::chrono::steady_clock;

    BodyPace(std::uint64_t minBytesPerWindow, Clock::duration window, Clock::time_point start)
        : minBytes_(minBytesPerWindow)
        , window_(window)
        , windowEnd_(start + window)
    {
    }

    // `bytes` arrived at `now`. False when a window closed with fewer bytes
    // than the rate asks for.
    bool received(std::uint64_t bytes, Clock::time_point now)
    {
        // A read can only end after a window closed when that window had its
        // bytes (see deadline()), so the bytes belong to the window they end in.
        while (now >= windowEnd_) {
            if (windowBytes_ < minBytes_)
                return false;
            windowBytes_ = 0;
            windowEnd_ += window_;
        }
        windowBytes_ += bytes;
        return true;
    }

    // The body could not move for `paused` for a reason of ours (a slow
    // disk): that time does not count against it.
    void pause(Clock::duration paused) { windowEnd_ += paused; }

    // When the body must have moved on by: the end of this window, or of the
    // next one when this window already has its bytes.
    Clock::time_point deadline() const { return windowBytes_ >= minBytes_ ? windowEnd_ + window_ : windowEnd_; }

private:
    std::uint64_t minBytes_;
    Clock::duration window_;
    Clock::time_point windowEnd_;
    std::uint64_t windowBytes_ = 0;
};

} // namespace ombrix::http
