#include "core/jpeg/scan_split.h"

namespace ombrix::jpeg_scan {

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
        if (claimed.compare_exchange_strong(unclaimed, true)) {
            if (intoStep)
                readIntoStep();
            else
                read();
        }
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
    const std::size_t wanted = layout->totalMcus - firstMcu;
    while (part.mcus < wanted && !stop.load(std::memory_order_relaxed)) {
        if (!restartIfDue(*stream, restartInterval, firstMcu + part.mcus, bits, predictors)) {
            failure = Decline::RestartMarker;
            break;
        }
        // An overrun in the very last MCU is not seen here; takeHelperPart() finds it by comparing
        // end with the stream's length.
        if (bits.position() > stream->bits) {
            failure = Decline::CutShort;
            break;
        }
        if (const McuRead read = readMcu(bits, *layout, predictors, part); read != McuRead::Read) {
            failure = declineFor(read);
            break;
        }
    }
    end = bits.position();
}

void Helper::readIntoStep()
{
    BitReader bits(stream->bytes, start);
    Predictors predictors{};
    // Whatever MCU it falls into step at (among its first kStarts tries), no
    // more than all but one are left after it.
    const std::size_t most = layout->totalMcus - 1 + kStarts;
    std::size_t tries = 0;
    while (part.mcus < most && !stop.load(std::memory_order_relaxed)) {
        const std::uint64_t position = bits.position();
        if (position > stream->bits)
            break; // the end of the data: whether that is too soon is known only at the meeting
        const bool noted = tries < kStarts;
        if (noted) {
            starts[tries] = {position, part.mcus, part.symbols, predictors};
            started.store(tries + 1, std::memory_order_release);
        }
        const McuRead read = readMcu(bits, *layout, predictors, part);
        if (read == McuRead::Read) {
            ++tries;
            continue;
        }
        const Decline why = declineFor(read);
        if (!noted || why == Decline::Memory) {
            failure = why;
            break;
        }
        // Not yet in step, perhaps: on from where it stopped, or a bit
        // further where it took nothing.
        tried[tries++] = why;
        if (bits.position() == position)
            bits = BitReader(stream->bytes, position + 1);
    }
    end = bits.position();
}

std::size_t lendHelper(const Source &source, const Stream &stream, const Layout &layout, const Part &part,
                       const RunAside &runAside, HelperGuard &guard)
{
    if (!runAside || source.restartInterval < 0 || stream.bits < std::uint64_t(source.splitBytes) * 8)
        return layout.totalMcus;
    if (source.restartInterval == 0) {
        if (layout.totalMcus < 2)
            return layout.totalMcus;
        auto helper = std::make_shared<Helper>(part);
        helper->intoStep = true;
        helper->stream = &stream;
        helper->layout = &layout;
        helper->start = stream.bits / 2;
        helper->part.blockLimit += Helper::kStarts * std::size_t(layout.blocksInMcu);
        if (runAside([helper] { helper->run(); }))
            guard.helper = helper;
        // The caller reads until it meets the helper, or to the end.
        return layout.totalMcus;
    }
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
        return layout.totalMcus;
    auto helper = std::make_shared<Helper>(part);
    helper->stream = &stream;
    helper->layout = &layout;
    helper->restartInterval = source.restartInterval;
    helper->start = stream.restarts[best].position;
    helper->firstMcu = (best + 1) * std::size_t(source.restartInterval);
    if (!runAside([helper] { helper->run(); }))
        return layout.totalMcus;
    guard.helper = helper;
    return helper->firstMcu;
}

bool meets(StepWatch &watch, HelperGuard &guard, std::size_t mcu, std::uint64_t position, Meeting &meeting)
{
    Helper &helper = *watch.helper;
    if (position < helper.start)
        return false;
    if (!watch.claimChecked) {
        watch.claimChecked = true;
        if (!guard.claimedByHelper()) {
            // It has not started, and now never will: the caller reads on.
            guard.helper = nullptr;
            watch.helper = nullptr;
            return false;
        }
    }
    // Done first: once it is, every start it noted is published.
    const bool done = helper.done.load(std::memory_order_acquire);
    const std::size_t published = helper.started.load(std::memory_order_acquire);
    while (watch.next < published && helper.starts[watch.next].position < position)
        ++watch.next;
    if (watch.next < published && helper.starts[watch.next].position == position) {
        meeting = {mcu, watch.next};
        return true;
    }
    if (watch.next == Helper::kStarts || (done && watch.next == published)) {
        // None left to meet: it stops, and is waited for when the caller is done.
        helper.stop.store(true, std::memory_order_relaxed);
        watch.helper = nullptr;
    }
    return false;
}

Decline takeStepPart(HelperGuard &guard, const Layout &layout, const Stream &stream, const Meeting &meeting,
                     const Predictors &predictors, std::vector<Piece> &pieces)
{
    const std::shared_ptr<Helper> helper = guard.helper;
    helper->waitUntilDone();
    guard.helper = nullptr;
    if (helper->threw)
        return Decline::HelperFailed;
    Part &theirs = helper->part;
    const Helper::Start &start = helper->starts[meeting.start];
    const std::size_t needed = layout.totalMcus - meeting.mcu;
    // A try that failed from the meeting on is where the caller would fail.
    for (std::size_t t = meeting.start; t < helper->started.load(std::memory_order_acquire); ++t) {
        if (helper->tried[t] != Decline::None) {
            if (helper->starts[t].mcu - start.mcu < needed)
                return helper->tried[t];
            break;
        }
    }
    const std::size_t read = theirs.mcus - start.mcu;
    if (read < needed) {
        // It stopped within what the caller would have read: at the same
        // fault the caller would have met, or at the end of the data.
        return helper->failure != Decline::None ? helper->failure : Decline::CutShort;
    }
    if (read == needed && helper->end > stream.bits)
        return Decline::CutShort;
    // MCUs it read past the scan's last (from data after it) are dropped,
    // from the end, a block's end entry at a time.
    const std::size_t blocksInMcu = std::size_t(layout.blocksInMcu);
    const std::uint32_t *symbols = theirs.symbolData();
    std::size_t end = theirs.symbols;
    for (std::size_t left = (read - needed) * blocksInMcu; left > 0; --left) {
        --end;
        while (end > start.symbols && !(symbols[end - 1] & kEnd))
            --end;
    }
    // Its DC predictors started from zero, the caller's had values there.
    std::int16_t *dc = theirs.dcMemory->data.get() + start.mcu * blocksInMcu;
    std::array<std::int64_t, 4> shift{};
    for (std::size_t c = 0; c < shift.size(); ++c)
        shift[c] = predictors[c] - start.predictors[c];
    for (std::size_t m = 0; m < needed; ++m) {
        for (std::size_t b = 0; b < blocksInMcu; ++b, ++dc)
            *dc = std::int16_t(std::int64_t(*dc) + shift[std::size_t(layout.blocks[b].component)]);
    }
    pieces.push_back({theirs.dc() + start.mcu * blocksInMcu, symbols + start.symbols, end - start.symbols, needed});
    return Decline::None;
}

Decline takeHelperPart(HelperGuard &guard, const Layout &layout, const Stream &stream, std::vector<Piece> &pieces)
{
    // A helper that has not started yet is not waited for (the caller read
    // its part).
    const std::shared_ptr<Helper> helper = guard.helper;
    const bool helperRead = helper && guard.claimedByHelper();
    if (helperRead)
        helper->waitUntilDone();
    // Cleared before any return: claimedByHelper() may just have set the flag for the caller, and
    // the guard's destructor, asking again, would get true and wait for a task that may not have
    // started.
    guard.helper = nullptr;
    if (!helperRead)
        return Decline::None;
    if (helper->threw)
        return Decline::HelperFailed;
    if (helper->failure != Decline::None)
        return helper->failure;
    const Part &theirs = helper->part;
    if (theirs.mcus != layout.totalMcus - helper->firstMcu || helper->end > stream.bits)
        return Decline::CutShort;
    pieces.push_back({theirs.dc(), theirs.symbolData(), theirs.symbols, theirs.mcus});
    return Decline::None;
}

} // namespace ombrix::jpeg_scan
