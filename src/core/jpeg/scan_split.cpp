/*
 * Splits a scan between two threads at a restart marker and joins the results. lendHelper() picks
 * the marker and starts the task, Helper::run() decodes from there to the end, and
 * takeHelperPart() collects the part or the reason to decline. The helper only borrows the Stream
 * and the Layout, so the HelperGuard, which waits for it, must go before they do.
 */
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
        if (claimed.compare_exchange_strong(unclaimed, true))
            read();
    } catch (...) {
        threw = true;
    }
    // Stored last, also after an exception: the release pairs with the acquire in waitUntilDone(),
    // so a waiter sees part, failure, threw and end complete.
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

std::size_t lendHelper(const Source &source, const Stream &stream, const Layout &layout, const Part &part,
                       const RunAside &runAside, HelperGuard &guard)
{
    if (!runAside || source.restartInterval <= 0 || stream.bits < std::uint64_t(source.splitBytes) * 8)
        return layout.totalMcus;
    // The last marker before the middle that starts a whole interval.
    std::size_t best = stream.restarts.size();
    // Marker i closes interval i, so MCU (i + 1) * restartInterval follows it. The first marker is
    // taken even when past the middle, and later ones replace it only up to there: of markers at
    // bits 100, 400 and 700 in 1000, the one at 400 wins.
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
