#include "core/jpeg/jpeg_scan.h"

#include "core/jpeg/scan_bit_reader.h"
#include "core/jpeg/scan_block_reader.h"
#include "core/jpeg/scan_huffman.h"
#include "core/jpeg/scan_least_kept.h"
#include "core/jpeg/scan_scratch.h"
#include "core/jpeg/scan_split.h"
#include "core/jpeg/scan_unstuff.h"
#include "core/jpeg/scan_writer.h"

#include <memory>
#include <optional>

namespace ombrix::jpeg_scan {
namespace {

// The blocks of one MCU, with their decoders and what survives of them;
// `decoders` and `keep` hold what the layout points to. Components that
// share a source table share its decoder: Cb and Cr do not each bring a
// copy of the same 16 KiB lookup into the cache.
struct Decoders {
    std::vector<std::pair<const HuffmanTable *, std::unique_ptr<DcDecoder>>> dc;
    std::vector<std::pair<const HuffmanTable *, std::unique_ptr<AcDecoder>>> ac;
};

template <typename D>
const D *decoderFor(const HuffmanTable *table, std::vector<std::pair<const HuffmanTable *, std::unique_ptr<D>>> &built)
{
    if (!table)
        return nullptr;
    for (const auto &[from, decoder] : built) {
        if (from == table)
            return decoder.get();
    }
    auto decoder = std::make_unique<D>();
    if (!buildDecoder(*table, *decoder))
        return nullptr;
    built.emplace_back(table, std::move(decoder));
    return built.back().second.get();
}

Decline layOut(const Source &source, Layout &layout, Decoders &decoders,
               std::array<std::array<int, kKeepPositions>, 4> &keep)
{
    const int n = int(source.components.size());
    if (n < 1 || n > 4 || source.mcusPerRow <= 0 || source.mcuRows <= 0)
        return Decline::Layout;
    for (int c = 0; c < n; ++c) {
        const Component &component = source.components[std::size_t(c)];
        for (std::size_t k = 0; k < 64; ++k)
            keep[std::size_t(c)][k] = leastKept(component.ratio[k]);
        const DcDecoder *dc = decoderFor(component.dc, decoders.dc);
        const AcDecoder *ac = decoderFor(component.ac, decoders.ac);
        if (!dc || !ac)
            return Decline::HuffmanTable;
        const int blocks = n == 1 ? 1 : component.hSampling * component.vSampling;
        for (int i = 0; i < blocks; ++i) {
            if (layout.blocksInMcu == kMaxBlocksInMcu)
                return Decline::Layout;
            layout.blocks[std::size_t(layout.blocksInMcu++)] = {
                dc, ac, component.ratio.data(), keep[std::size_t(c)].data(), c, component.targetTable};
        }
    }
    layout.totalMcus = std::size_t(source.mcusPerRow) * std::size_t(source.mcuRows);
    return Decline::None;
}

Result declined(Decline why)
{
    return {std::nullopt, why};
}

} // namespace

const char *declineName(Decline decline)
{
    switch (decline) {
    case Decline::None:
        return "none";
    case Decline::NotOneScan:
        return "not one scan";
    case Decline::Layout:
        return "layout";
    case Decline::HuffmanTable:
        return "Huffman table";
    case Decline::Memory:
        return "memory";
    case Decline::BadCode:
        return "bad code";
    case Decline::LongRun:
        return "long run";
    case Decline::RestartMarker:
        return "restart marker";
    case Decline::CutShort:
        return "cut short";
    case Decline::HelperFailed:
        return "helper failed";
    }
    return "?";
}

Result requantize(const Source &source, const RunAside &runAside)
{
    // What a helper reads on every block, on lines of its own: on this
    // stack it shared cache lines with the predictors and positions this
    // thread writes on every block, and each write took the line from the
    // helper's core, slowing both readers by a third (depending on where
    // the stack happened to start).
    struct alignas(64) ReadTogether {
        Layout layout;
        std::array<std::array<int, kKeepPositions>, 4> keep{}; // 0 past the 63rd: a run there is caught when kept
        std::optional<Stream> stream;
    };
    const auto together = std::make_unique<ReadTogether>();
    Layout &layout = together->layout;
    auto &keep = together->keep;
    Decoders decoders;
    if (const Decline why = layOut(source, layout, decoders, keep); why != Decline::None)
        return declined(why);
    const std::size_t totalBlocks = layout.totalMcus * std::size_t(layout.blocksInMcu);
    // The least it takes: the scan without stuffing, each block's DC and
    // its difference, one symbol a block.
    const std::size_t limit = source.maxMemory;
    if (source.scanBytes + kPadding > limit || totalBlocks > (limit - source.scanBytes - kPadding) / 8)
        return declined(Decline::Memory);
    // A requantized block rarely keeps more than a few symbols; one part
    // that holds more is left to libjpeg's path.
    const std::size_t symbolLimit = totalBlocks * 32 + kMaxBlocksInMcu * kBlockEntries;

    Memory &memory = Memory::ofThisThread();
    // Declared before the helper's guard: a helper still reading draws from it.
    Allowance allowance(limit, memory.bytes());
    MemoryUse use(allowance);
    // One marker between each two intervals: none after the last.
    const std::size_t dueRestarts =
        source.restartInterval > 0 ? (layout.totalMcus - 1) / std::size_t(source.restartInterval) : 0;
    together->stream = unstuff(source.scan, source.scanBytes, dueRestarts, memory.stream);
    const std::optional<Stream> &unstuffed = together->stream;
    if (!unstuffed)
        return declined(Decline::Memory);
    const Stream &stream = *unstuffed;

    // The helper, where there is enough to share and a thread to share it with.
    HelperGuard guard;
    std::size_t ownMcus = lendHelper(
        source, stream, layout, Part{&memory.dc[1], &memory.symbols[1], symbolLimit, totalBlocks}, runAside, guard);

    // The caller's part: from the start to the split, or to the end.
    Part own{&memory.dc[0], &memory.symbols[0], symbolLimit, totalBlocks};
    Predictors predictors{};
    BitReader bits(stream.bytes, 0);
    StepWatch watch;
    if (guard.helper && guard.helper->intoStep)
        watch.helper = guard.helper;
    std::optional<Meeting> meeting;
    for (std::size_t mcu = 0; mcu < ownMcus; ++mcu) {
        if (watch.helper) {
            if (Meeting met; meets(watch, guard, mcu, bits.position(), met)) {
                meeting = met;
                break;
            }
        } else if (mcu + 1 == ownMcus && ownMcus < layout.totalMcus && !guard.claimedByHelper()) {
            // The last MCU before the split, and the helper has not started
            // (a lent thread the scheduler gave no time): it is not waited
            // for, its part is read here.
            ownMcus = layout.totalMcus;
            guard.helper = nullptr;
        }
        if (!restartIfDue(stream, source.restartInterval, mcu, bits, predictors))
            return declined(Decline::RestartMarker);
        if (bits.position() > stream.bits)
            return declined(Decline::CutShort); // libjpeg's path pads it out
        if (const McuRead read = readMcu(bits, layout, predictors, own); read != McuRead::Read)
            return declined(declineFor(read));
    }
    if (bits.position() > stream.bits)
        return declined(Decline::CutShort);

    std::vector<Piece> pieces;
    pieces.push_back({own.dc(), own.symbolData(), own.symbols, own.mcus});
    if (meeting) {
        if (const Decline why = takeStepPart(guard, layout, stream, *meeting, predictors, pieces); why != Decline::None)
            return declined(why);
    } else if (guard.helper && !guard.helper->intoStep) {
        // The last MCU read must end before the helper's marker (where its
        // interval starts).
        if (bits.position() > guard.helper->start)
            return declined(Decline::RestartMarker);
        if (const Decline why = takeHelperPart(guard, layout, stream, pieces); why != Decline::None)
            return declined(why);
    }
    std::size_t mcus = 0;
    for (const Piece &piece : pieces)
        mcus += piece.mcus;
    if (mcus != layout.totalMcus)
        return declined(Decline::CutShort);
    std::optional<JpegBytes> written = write(source, layout, pieces, memory.output, memory.differences);
    if (!written)
        return declined(Decline::Memory);
    use.declined = false;
    return {std::move(written), Decline::None};
}

} // namespace ombrix::jpeg_scan
