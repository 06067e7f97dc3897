#pragma once

#include "core/jpeg/jpeg_scan.h"
#include "core/jpeg/scan_block_reader.h"
#include "core/jpeg/scan_scratch.h"
#include "core/jpeg/scan_unstuff.h"
#include "core/jpeg/scan_writer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// How the two threads share one scan that has no restart markers. Huffman
// codes resynchronise: a decoder started at an arbitrary bit, believing it is
// at the start of an MCU, reads garbage for a while and then, almost always
// within a few MCUs, lands on a true MCU boundary and from there reads
// exactly what a decoder from the start reads. So the helper starts in the
// middle and notes the bit position of every MCU it begins; the caller
// decodes from the start, and once past the middle, looks for an MCU it
// begins at a position the helper also noted. At that position both are in
// the same state except for the DC predictors, so everything the helper read
// from there on is right once its DC values are shifted by the difference.
// Whatever goes wrong (no match, a helper that is late or never started) the
// caller simply reads on to the end itself: the helper can only save time,
// never change the result. A scan with restart markers is split exactly at
// the marker nearest its middle instead.
//
// The helper writes into the caller's arrays. Whoever first sets its
// `claimed` flag owns its part: the helper when it starts, or the caller
// when it gets past the split first (a lent thread the scheduler gave no
// time).

namespace ombrix::jpeg_scan {

struct Helper {
    // Set before the helper starts.
    const Stream *stream = nullptr;
    const Layout *layout = nullptr;
    int restartInterval = 0;
    std::uint64_t start = 0;  // bit position
    std::size_t firstMcu = 0; // exact split: the MCU it starts at
    bool exact = false;
    Mark *marks = nullptr; // speculative: one per MCU begun, totalMcus of room
    // Shared while it runs.
    std::atomic<std::size_t> published{0};
    std::atomic<std::size_t> wanted{std::numeric_limits<std::size_t>::max()}; // MCUs it must read
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // Whoever sets it reads the helper's part: the helper when it starts, or
    // (exact split) the caller, if it gets there first.
    std::atomic<bool> claimed{false};
    // Its result, read once done.
    Part part;
    bool failed = false;
    Decline failure = Decline::None; // why, when it failed
    bool threw = false;              // out of memory, say: its part is not to be used
    std::uint64_t end = 0;           // position after its last MCU
    // Reads forgotten so far: one after the match is damage, which libjpeg's
    // path is left to deal with.
    std::size_t forgotten = 0;

    explicit Helper(Part p)
        : part(p)
    {
    }

    // On the lent thread. Nothing may escape it: the pool would end the program.
    void run();

    void read();

    void fail(Decline why)
    {
        failed = true;
        failure = why;
    }

    void waitUntilDone() const
    {
        while (!done.load(std::memory_order_acquire))
            done.wait(false, std::memory_order_acquire);
    }
};

// Whatever happens to the caller, the helper is stopped, and waited for if
// it has started, before the arrays it writes go away. The Helper itself is
// shared with its task, which may still be returning after it said it was
// done, or may start only after the caller has gone.
struct HelperGuard {
    std::shared_ptr<Helper> helper;

    // True if the helper is reading or has read; false if it never will
    // (whenever its task runs, it finds its part taken and leaves at once,
    // touching nothing but the Helper its task owns too).
    bool claimedByHelper()
    {
        bool unclaimed = false;
        return !helper->claimed.compare_exchange_strong(unclaimed, true);
    }
    ~HelperGuard()
    {
        if (helper) {
            helper->stop.store(true, std::memory_order_relaxed);
            if (claimedByHelper())
                helper->waitUntilDone();
        }
    }
};

// Where the two threads split a scan, and the helper lent for it. Without a
// helper (no thread free, too short a scan, nowhere to split) the caller
// reads alone.
struct Split {
    std::shared_ptr<Helper> shared;
    std::size_t ownMcus = 0; // exact split: where the caller stops; otherwise every MCU
    bool speculative = false;

    Helper &helper() const { return *shared; }
};

// Chooses the split and lends the helper, which writes into memory.dc[1] and
// memory.symbols[1]; `guard` then holds it.
Split lendHelper(const Source &source, const Stream &stream, const Layout &layout, Memory &memory, const Part &part,
                 const RunAside &runAside, HelperGuard &guard);

// The caller's side of a guesswork split: once past the middle, where the
// caller begins an MCU that the helper began too.
class MatchFinder {
public:
    explicit MatchFinder(Split &split)
        : split_(split)
    {
    }
    // True when the caller, about to read its MCU `mcu` at `position`, is
    // in step with the helper: the caller stops there, the helper reads on.
    bool matches(std::size_t mcu, std::uint64_t position, std::size_t totalMcus);

    std::size_t callerMcu() const { return callerMcu_; }
    std::size_t helperMcu() const { return helperMcu_; }

private:
    Split &split_;
    std::size_t cursor_ = 0;
    std::size_t sinceMiddle_ = 0;
    std::size_t callerMcu_ = std::numeric_limits<std::size_t>::max();
    std::size_t helperMcu_ = 0;
};

// After the caller's part: the helper's, waited for if it started, appended
// to `pieces` as far as the caller needs it. Decline::None, or why the
// picture goes to libjpeg's path.
Decline takeHelperPart(Split &split, HelperGuard &guard, const MatchFinder &match, const Layout &layout,
                       const Stream &stream, const Predictors &callerPredictors, std::vector<Piece> &pieces);

Decline declineFor(McuRead read);

} // namespace ombrix::jpeg_scan
