#include "core/jpeg/scan_split.h"

namespace ombrix::jpeg_scan {
namespace {

// The caller gives up looking for a match this many MCUs past the middle.
constexpr std::size_t kSyncWindowMcus = 2048;

} // namespace

Decline declineFor(McuRead read)
{
    switch (read) {
    case McuRead::Read:
        break;
    case McuRead::BadCode:
        return Decline::BadCode;
    case McuRead::LongRun:
        return Decline::LongRun;
    case McuRead::NoRoom:
        return Decline::Memory;
    }
    return Decline::None;
}

void Helper::run()
{
    try {
        bool unclaimed = false;
        if (claimed.compare_exchange_strong(unclaimed, true))
            read();
    } catch (...) {
        threw = true;
    }
    done.store(true, std::memory_order_release);
    done.notify_all();
}

void Helper::read()
{
    BitReader bits(stream->bytes, start);
    Predictors predictors{};
    while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t count = part.mcus;
        if (count >= wanted.load(std::memory_order_relaxed) || count >= layout->totalMcus)
            break;
        if (exact && !restartIfDue(*stream, restartInterval, firstMcu + count, bits, predictors)) {
            fail(Decline::RestartMarker);
            break;
        }
        const std::uint64_t position = bits.position();
        if (position > stream->bits) {
            fail(Decline::CutShort);
            break;
        }
        if (exact) {
            const McuRead read = readMcu(bits, *layout, predictors, part);
            if (read != McuRead::Read) {
                fail(declineFor(read));
                break;
            }
            continue;
        }
        // Published once read whole, so that a mark the caller can see
        // is never written again.
        marks[count] = {position, part.symbols, forgotten};
        const std::array<std::int64_t, 4> before = predictors;
        const Part kept = part;
        const McuRead read = readMcu(bits, *layout, predictors, part);
        if (read == McuRead::Read) {
            published.store(count + 1, std::memory_order_release);
            continue;
        }
        if (read == McuRead::NoRoom) {
            // Nothing more fits: what it published stays good.
            fail(Decline::Memory);
            break;
        }
        // Not in step with the scan yet: what looked like an MCU was
        // not one. It is forgotten, and reading goes on from where it
        // broke off, as if an MCU began there.
        std::uint64_t next = bits.position();
        if (next <= position)
            next = position + 1;
        if (next > stream->bits) {
            fail(Decline::CutShort);
            break;
        }
        part = kept;
        predictors = before;
        ++forgotten;
        bits = BitReader(stream->bytes, next);
    }
    end = bits.position();
}

Split lendHelper(const Source &source, const Stream &stream, const Layout &layout, Memory &memory, const Part &part,
                 const RunAside &runAside, HelperGuard &guard)
{
    Split split{std::make_shared<Helper>(part), layout.totalMcus, false};
    Helper &helper = split.helper();
    if (!runAside || stream.bits < std::uint64_t(source.splitBytes) * 8)
        return split;
    helper.stream = &stream;
    helper.layout = &layout;
    helper.restartInterval = source.restartInterval;
    if (source.restartInterval > 0) {
        // The last marker before the middle that starts a whole interval.
        std::size_t best = stream.restarts.size();
        for (std::size_t i = 0; i < stream.restarts.size(); ++i) {
            const std::size_t mcu = (i + 1) * std::size_t(source.restartInterval);
            if (mcu >= layout.totalMcus)
                break;
            if (best == stream.restarts.size() || stream.restarts[i].position <= stream.bits / 2)
                best = i;
        }
        if (best == stream.restarts.size())
            return split;
        helper.exact = true;
        helper.start = stream.restarts[best].position;
        helper.firstMcu = (best + 1) * std::size_t(source.restartInterval);
        helper.wanted.store(layout.totalMcus - helper.firstMcu);
    } else {
        helper.start = stream.bits / 2 / 8 * 8;
        helper.marks = memory.marks.take(layout.totalMcus);
        if (!helper.marks)
            return split;
    }
    if (!runAside([shared = split.shared] { shared->run(); })) {
        helper.exact = false;
        return split;
    }
    guard.helper = split.shared;
    if (helper.exact)
        split.ownMcus = helper.firstMcu;
    else
        split.speculative = true;
    return split;
}

bool MatchFinder::matches(std::size_t mcu, std::uint64_t position, std::size_t totalMcus)
{
    Helper &helper = split_.helper();
    if (!split_.speculative || position < helper.start)
        return false;
    const std::size_t available = helper.published.load(std::memory_order_acquire);
    while (cursor_ < available && helper.marks[cursor_].position < position)
        ++cursor_;
    if (cursor_ < available && helper.marks[cursor_].position == position) {
        callerMcu_ = mcu;
        helperMcu_ = cursor_;
        helper.wanted.store(cursor_ + (totalMcus - mcu), std::memory_order_relaxed);
        return true;
    }
    if (cursor_ == available || ++sinceMiddle_ > kSyncWindowMcus) {
        // The helper is behind us, done without a match, or lost: read on alone.
        helper.stop.store(true, std::memory_order_relaxed);
        split_.speculative = false;
    }
    return false;
}

Decline takeHelperPart(Split &split, HelperGuard &guard, const MatchFinder &match, const Layout &layout,
                       const Stream &stream, const Predictors &callerPredictors, std::vector<Piece> &pieces)
{
    // A helper that has not started yet is not waited for.
    const bool helperRead = guard.helper && guard.claimedByHelper();
    if (helperRead)
        guard.helper->waitUntilDone();
    guard.helper = nullptr;
    if (!helperRead)
        return Decline::None;
    const Helper &helper = split.helper();
    const Part &theirs = helper.part;
    if (helper.threw)
        return Decline::HelperFailed;
    if (helper.exact) {
        if (helper.failed)
            return helper.failure;
        if (theirs.mcus != layout.totalMcus - helper.firstMcu || helper.end > stream.bits)
            return Decline::CutShort;
        pieces.push_back({theirs.dc(), theirs.symbolData(), theirs.symbols, theirs.mcus, {}});
        return Decline::None;
    }
    if (match.callerMcu() >= layout.totalMcus)
        return Decline::None; // no match: the caller read every MCU
    const std::size_t helperMcu = match.helperMcu();
    const std::size_t needed = layout.totalMcus - match.callerMcu();
    if (theirs.mcus < helperMcu + needed)
        return helper.failure == Decline::Memory ? Decline::Memory : Decline::HelperDamaged;
    if (helper.marks[helperMcu + needed - 1].forgotten != helper.marks[helperMcu].forgotten)
        return Decline::HelperDamaged; // a read it forgot after the match
    // Where the last MCU needed ends: the helper's end, or the next MCU it began.
    const Mark after =
        theirs.mcus == helperMcu + needed ? Mark{helper.end, theirs.symbols, 0} : helper.marks[helperMcu + needed];
    if (after.position > stream.bits)
        return Decline::CutShort;
    const std::size_t blocksInMcu = std::size_t(layout.blocksInMcu);
    const std::size_t first = helper.marks[helperMcu].symbols;
    Piece piece{theirs.dc() + helperMcu * blocksInMcu, theirs.symbolData() + first, after.symbols - first, needed, {}};
    // DC predictors: ours at the match against the helper's there.
    for (std::size_t c = 0; c < piece.dcOffset.size(); ++c) {
        std::int64_t before = 0;
        if (helperMcu > 0) {
            for (int b = layout.blocksInMcu - 1; b >= 0; --b) {
                if (std::size_t(layout.blocks[std::size_t(b)].component) == c) {
                    before = theirs.dc()[(helperMcu - 1) * blocksInMcu + std::size_t(b)];
                    break;
                }
            }
        }
        piece.dcOffset[c] = callerPredictors[c] - before;
    }
    pieces.push_back(piece);
    return Decline::None;
}

} // namespace ombrix::jpeg_scan
