#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The scan reader's working memory: arrays kept per thread from one
// thumbnail to the next, every allocation drawn from the picture's allowance.
namespace ombrix::jpeg_scan {

// The bytes one picture's reading may hold in its scratch arrays: the
// caller's and the helper's together, arrays kept from an earlier picture
// included, and both the old and the new array while one grows. Shared by
// the two threads.
class Allowance {
public:
    Allowance(std::size_t limit, std::size_t held)
        : limit_(limit)
        , held_(held)
    {
    }
    bool take(std::size_t bytes) { return takeBetween(bytes, bytes) == bytes; }
    // As much as there is up to `most`, if there is `least`; 0 if not.
    std::size_t takeBetween(std::size_t least, std::size_t most)
    {
        std::size_t held = held_.load(std::memory_order_relaxed);
        std::size_t taken;
        do {
            const std::size_t free = held < limit_ ? limit_ - held : 0;
            if (least > free)
                return 0;
            taken = std::min(most, free);
        } while (!held_.compare_exchange_weak(held, held + taken, std::memory_order_relaxed));
        return taken;
    }
    void give(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_;
};

// An array that keeps its memory from one thumbnail to the next. Fresh
// memory costs a page fault per 4 KiB, which on a virtual machine made
// the first version of this reader a third slower than libjpeg; nothing
// here is zeroed either. Every allocation is drawn from the picture's
// Allowance; null where it would go beyond it.
template <typename T> struct Scratch {
    std::unique_ptr<T[]> data;
    std::size_t capacity = 0;
    Allowance *allowance = nullptr; // the picture being read

    // Room for `n`, not keeping what the array held.
    T *take(std::size_t n)
    {
        if (n <= capacity)
            return data.get();
        release();
        if (!allowance->take(n * sizeof(T)))
            return nullptr;
        data.reset(new T[n]);
        capacity = n;
        return data.get();
    }
    // Room for `n` after the first `used`, keeping those; never more than
    // `limit` in all. Doubles, or where the allowance has no room for that,
    // takes all the room it has at once: growing by a little at a time would
    // copy the array again and again.
    T *grow(std::size_t used, std::size_t n, std::size_t limit)
    {
        if (used + n <= capacity)
            return data.get();
        if (used + n > limit)
            return nullptr;
        const std::size_t most = std::min(std::max(capacity * 2, used + n), limit);
        const std::size_t taken = allowance->takeBetween((used + n) * sizeof(T), most * sizeof(T));
        if (taken == 0)
            return nullptr;
        const std::size_t wanted = taken / sizeof(T);
        allowance->give(taken - wanted * sizeof(T));
        std::unique_ptr<T[]> bigger(new T[wanted]);
        std::copy(data.get(), data.get() + used, bigger.get());
        allowance->give(bytes());
        data = std::move(bigger);
        capacity = wanted;
        return data.get();
    }
    void release()
    {
        if (allowance)
            allowance->give(bytes());
        data.reset();
        capacity = 0;
    }
    std::size_t bytes() const { return capacity * sizeof(T); }
};

// Everything a thumbnail's reading keeps between thumbnails, per thread that
// asks for it: [0] the caller's part, [1] the helper's (which the helper
// writes, but the caller's thread owns). An encoder thread that stays idle
// ends after a while, and this goes with it. On cache lines of its own: the
// helper reads its arrays through here on every MCU, and no thread-local
// the owner writes may share those lines.
struct alignas(64) Memory {
    Scratch<std::uint8_t> stream;
    Scratch<std::int16_t> dc[2];
    Scratch<std::uint32_t> symbols[2];
    Scratch<std::uint8_t> output;
    Scratch<std::int16_t> differences;

    std::size_t bytes() const;
    // Every allocation from here on is drawn from `allowance` (null: none).
    void drawFrom(Allowance *allowance);

    // The calling thread's.
    static Memory &ofThisThread();
};

// Draws the thread's arrays from the picture's allowance while it is read;
// lets go of them after a very large picture (over 64 MiB), and after a
// decline, so that libjpeg's path, which comes next, has the whole
// reservation.
class MemoryUse {
public:
    explicit MemoryUse(Allowance &allowance);
    MemoryUse(const MemoryUse &) = delete;
    MemoryUse &operator=(const MemoryUse &) = delete;
    ~MemoryUse();

    bool declined = true;
};

} // namespace ombrix::jpeg_scan
