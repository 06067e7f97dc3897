#pragma once

#include "core/jpeg/jpeg_scan.h"
#include "core/jpeg/scan_block_reader.h"
#include "core/jpeg/scan_scratch.h"
#include "core/jpeg/scan_unstuff.h"
#include "core/jpeg/scan_writer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// How two threads share one scan: a scan with restart markers is split at the
// marker that starts the last whole interval before its middle. There every
// DC predictor starts again from zero, so the helper reads from there to the
// end exactly as a reader from the start would, and the caller reads up to
// it.
//
// A scan without restart markers is shared only by falling into step: the
// helper starts at the scan's middle bit as if an MCU began there, with
// every DC predictor at zero, and notes where each of its first MCUs
// begins. Huffman codes soon fall into step with the true ones, and then
// the MCUs with them; until then it may read what no table allows, and
// goes on from there as if another MCU began. Once the caller, reading from the start, begins an
// MCU exactly where one of the helper's began, both would read the same
// from there on, bit for bit, except the DC predictors, which differ by what
// the caller's held there: the helper's part from that MCU is taken with its
// DC values moved by that difference. Where the caller passes every noted
// start without meeting one, it reads on alone.
//
// The helper writes into the caller's arrays. Whoever first sets its
// `claimed` flag owns its part: the helper when it starts, or the caller
// when it gets to the split first (a lent thread the scheduler gave no
// time), and then reads that part itself.

namespace ombrix::jpeg_scan {

struct Helper {
    // Where each of a falling-into-step helper's first tries at an MCU began.
    struct Start {
        std::uint64_t position;
        std::size_t mcu;     // its part's MCUs before it
        std::size_t symbols; // and symbols
        Predictors predictors;
    };
    static constexpr std::size_t kStarts = 256;

    // Set before the helper starts.
    bool intoStep = false; // no restart markers: falls into step from `start`
    const Stream *stream = nullptr;
    const Layout *layout = nullptr;
    int restartInterval = 0;
    std::uint64_t start = 0;  // bit position of its first interval
    std::size_t firstMcu = 0; // the MCU it starts at
    // Shared while it runs.
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // Whoever sets it reads the helper's part: the helper when it starts, or
    // the caller, if it gets there first.
    std::atomic<bool> claimed{false};
    // A falling-into-step helper's first MCUs, published as it reads them.
    std::array<Start, kStarts> starts;
    std::atomic<std::size_t> started{0};
    // Why each of those tries failed (None: it read an MCU); read once done.
    std::array<Decline, kStarts> tried{};
    // Its result, read once done; written on every MCU, so on a line of its
    // own, apart from what the caller reads meanwhile.
    alignas(64) Part part;
    Decline failure = Decline::None;
    bool threw = false;    // out of memory, say: its part is not to be used
    std::uint64_t end = 0; // position after its last MCU

    explicit Helper(Part p)
        : part(p)
    {
    }

    // On the lent thread. Nothing may escape it: the pool would end the program.
    void run();
    void read();
    void readIntoStep();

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

// Lends a helper the second half of a scan with restart markers, where
// there is enough to share and `runAside` finds a thread; `guard` then holds
// it. The MCU the caller stops at: the helper's first, or every MCU when
// none was lent.
std::size_t lendHelper(const Source &source, const Stream &stream, const Layout &layout, const Part &part,
                       const RunAside &runAside, HelperGuard &guard);

// After the caller's part: the helper's, waited for if it started, appended
// to `pieces`. Decline::None, or why the picture goes to libjpeg's path.
Decline takeHelperPart(HelperGuard &guard, const Layout &layout, const Stream &stream, std::vector<Piece> &pieces);

// Where the caller met a falling-into-step helper: its MCU, and the index
// of the helper's start it met.
struct Meeting {
    std::size_t mcu = 0;
    std::size_t start = 0;
};

// The caller's watch for a falling-into-step helper's starts.
struct StepWatch {
    std::shared_ptr<Helper> helper; // cleared once there is none left to meet
    bool claimChecked = false;
    std::size_t next = 0; // the first of its starts not yet passed
};

// Whether the caller, about to read MCU `mcu` at `position`, meets the
// helper there.
bool meets(StepWatch &watch, HelperGuard &guard, std::size_t mcu, std::uint64_t position, Meeting &meeting);

// After the caller has read up to the meeting: the helper's part from there,
// waited for, appended to `pieces`, its DC values moved onto the caller's
// predictors.
Decline takeStepPart(HelperGuard &guard, const Layout &layout, const Stream &stream, const Meeting &meeting,
                     const Predictors &predictors, std::vector<Piece> &pieces);

Decline declineFor(McuRead read);

} // namespace ombrix::jpeg_scan
