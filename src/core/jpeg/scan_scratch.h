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
    bool take(std::size_t bytes)
    {
        std::size_t held = held_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ || held > limit_ - bytes)
                return false;
        } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        return true;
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
    // `limit` in all.
    T *grow(std::size_t used, std::size_t n, std::size_t limit)
    {
        if (used + n <= capacity)
            return data.get();
        if (used + n > limit)
            return nullptr;
        std::size_t wanted = std::min(std::max(capacity * 2, used + n), limit);
        if (!allowance->take(wanted * sizeof(T))) {
            wanted = used + n; // no spare room then
            if (!allowance->take(wanted * sizeof(T)))
                return nullptr;
        }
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
// ends after a while, and this goes with it.
struct Memory {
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
