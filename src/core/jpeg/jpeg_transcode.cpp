#include "core/jpeg/jpeg_transcode.h"

#include "core/jpeg/huffman_fit.h"
#include "core/jpeg/jpeg_constants.h"
#include "core/jpeg/jpeg_error_wall.h"
#include "core/jpeg/jpeg_scan_source.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <vector>

#include <jerror.h>

namespace ombrix {
namespace {

using jpeg::ErrorWall;

// Output in blocks that never move once written: growing one block would,
// wherever realloc copies (every allocator but glibc's for large blocks),
// hold the output twice for a moment beside the coefficient arrays. The
// blocks are freed with the sink, whatever way the transcoding ends.
struct Sink {
    struct Block {
        unsigned char *bytes;
        std::size_t size;
    };
    // Each block as large as all before it, up to this: at most this much
    // is allocated and not yet written.
    static constexpr std::size_t kMaxBlockBytes = std::size_t(16) << 20;
    // Enough for outputs of gigabytes. Reserved at once, since libjpeg's
    // callbacks must not throw.
    static constexpr std::size_t kMaxBlocks = 256;

    jpeg_destination_mgr manager{}; // first: libjpeg sees only this part
    std::vector<Block> blocks;
    std::size_t size = 0; // bytes written in all, once ended

    Sink() { blocks.reserve(kMaxBlocks); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    ~Sink()
    {
        for (const Block &block : blocks)
            std::free(block.bytes);
    }
    std::size_t allocated() const
    {
        std::size_t bytes = 0;
        for (const Block &block : blocks)
            bytes += block.size;
        return bytes;
    }
    bool addBlock(std::size_t bytes)
    {
        if (blocks.size() == kMaxBlocks)
            return false;
        auto *block = static_cast<unsigned char *>(std::malloc(bytes));
        if (!block)
            return false;
        blocks.push_back({block, bytes});
        manager.next_output_byte = block;
        manager.free_in_buffer = bytes;
        return true;
    }
    // The output in one array; each block goes as soon as it is copied.
    JpegBytes take()
    {
        JpegBytes out;
        out.reserve(size);
        for (Block &block : blocks) {
            out.insert(out.end(), block.bytes, block.bytes + std::min(block.size, size - out.size()));
            std::free(block.bytes);
        }
        blocks.clear();
        return out;
    }
};

void startSink(j_compress_ptr) {}

// Called when the last block is full.
boolean growSink(j_compress_ptr info)
{
    auto *sink = reinterpret_cast<Sink *>(info->dest);
    if (!sink->addBlock(std::min(sink->allocated(), Sink::kMaxBlockBytes)))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    return TRUE;
}

void endSink(j_compress_ptr info)
{
    auto *sink = reinterpret_cast<Sink *>(info->dest);
    sink->size = sink->allocated() - sink->manager.free_in_buffer;
}

// Symbol counts for the Huffman tables: [table][symbol], 256 symbols and
// the one code point kept free.
using Frequencies = std::array<std::array<std::int64_t, 257>, NUM_HUFF_TBLS>;

struct Statistics {
    Frequencies dc{};
    Frequencies ac{};
};

// Everything to free, whatever way the transcoding ends (libjpeg's error
// exit included).
struct Session {
    ErrorWall wall;
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    Sink sink{};
    std::optional<JpegBytes> scanned; // what the scan reader wrote, when it could
    jpeg_scan::Decline declined = jpeg_scan::Decline::NotOneScan;
    bool sourceMade = false;
    bool targetMade = false;

    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { closeLibjpeg(); }
    // Frees libjpeg's memory (the coefficient arrays); the sink stays.
    void closeLibjpeg()
    {
        if (targetMade)
            jpeg_destroy_compress(&target);
        if (sourceMade)
            jpeg_destroy_decompress(&source);
        targetMade = sourceMade = false;
    }
};

// Only what the coefficient path can write back as it is.
bool eligible(const jpeg_decompress_struct &source)
{
    if (source.arith_code || source.data_precision != 8)
        return false;
    return (source.num_components == 1 && source.jpeg_color_space == JCS_GRAYSCALE) ||
           (source.num_components == 3 && source.jpeg_color_space == JCS_YCbCr);
}

// Eight lanes instead of four (and a direct widening of 16-bit values)
// make the requantization about twice as fast; chosen at load time. Not
// under ThreadSanitizer: the choice is made by a resolver that the dynamic
// loader runs before the sanitizer's runtime is up, and the instrumented
// resolver crashes the program before main.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define OMBRIX_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define OMBRIX_WIDE_VECTORS
#endif

// Tables are fitted to one block row in this many: the statistics cost a
// quarter of a full pass and the thumbnail grows by well under 1 %.
constexpr JDIMENSION kSampledRowStep = 4;

int magnitudeBits(int value)
{
    return int(std::bit_width(unsigned(value < 0 ? -value : value)));
}

// The symbols baseline Huffman coding would emit for `block`, counted.
void countSymbols(const JCOEF *block, int &lastDc, std::int64_t *dc, std::int64_t *ac)
{
    ++dc[magnitudeBits(block[0] - lastDc)];
    lastDc = block[0];
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        const int value = block[jpeg::kNaturalOrder[std::size_t(k)]];
        if (value == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16)
            ++ac[0xF0];
        ++ac[(run << 4) | magnitudeBits(value)];
        run = 0;
    }
    if (run > 0)
        ++ac[0x00];
}

// Every coefficient requantized in place, written over each block so that
// the compiler vectorises it. Counts the symbols of a sample of the rows on
// the way, while they are in the cache.
OMBRIX_WIDE_VECTORS bool requantize(Session &s, jvirt_barray_ptr *coefficients, Statistics &statistics)
{
    for (int ci = 0; ci < s.target.num_components; ++ci) {
        // Unset for a component that no scan of a damaged file reached.
        const JQUANT_TBL *from = s.source.comp_info[ci].quant_table;
        const JQUANT_TBL *to = s.target.quant_tbl_ptrs[s.target.comp_info[ci].quant_tbl_no];
        if (!from || !to)
            return false;
        float ratio[DCTSIZE2];
        for (int k = 0; k < DCTSIZE2; ++k)
            ratio[k] = float(from->quantval[k]) / float(std::max<int>(to->quantval[k], 1));
        std::int64_t *dc = statistics.dc[std::size_t(s.target.comp_info[ci].dc_tbl_no)].data();
        std::int64_t *ac = statistics.ac[std::size_t(s.target.comp_info[ci].ac_tbl_no)].data();
        int lastDc = 0;
        const jpeg_component_info &component = s.source.comp_info[ci];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*s.source.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s.source),
                                                                     coefficients[ci], row, 1, TRUE);
            const bool sampled = row % kSampledRowStep == 0;
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b) {
                JCOEF *block = blocks[0][b];
                for (int k = 0; k < DCTSIZE2; ++k)
                    block[k] = JCOEF(jpeg::requantized(block[k], ratio[k]));
                if (sampled)
                    countSymbols(block, lastDc, dc, ac);
            }
        }
    }
    return true;
}

void fitTable(const std::array<std::int64_t, 257> &frequency, bool dc, JHUFF_TBL &table)
{
    jpeg::fitTable(frequency, dc, table.bits, table.huffval);
    table.sent_table = FALSE;
}

struct Input {
    JpegView jpeg;
    int quality;
    std::size_t maxMemory;
    const jpeg_scan::RunAside *runAside;
    bool scanReader = true;
    bool libjpeg = true;
    std::size_t splitBytes = jpeg_scan::kSplitBytes;
};

// Every step that may end in error_exit, run within the error wall.
bool transcodeSteps(Session &s, const Input &in)
{
    jpeg_create_decompress(&s.source);
    s.sourceMade = true;
    s.source.mem->max_memory_to_use = long(std::min<std::size_t>(in.maxMemory, std::numeric_limits<long>::max()));
    jpeg_mem_src(&s.source, in.jpeg.data(), static_cast<unsigned long>(in.jpeg.size()));
    jpeg_read_header(&s.source, TRUE);
    if (!eligible(s.source))
        return false;

    jpeg_create_compress(&s.target);
    s.targetMade = true;
    jpeg_copy_critical_parameters(&s.source, &s.target);
    jpeg_set_quality(&s.target, in.quality, TRUE);
    // Luma gets the luminance table, chroma the chrominance one, whatever
    // the source's own assignment was.
    for (int ci = 0; ci < s.target.num_components; ++ci)
        s.target.comp_info[ci].quant_tbl_no = ci == 0 ? 0 : 1;

    // Most camera photos: our own scan reader, which libjpeg's source
    // manager never sees, so that libjpeg can still read the file if it
    // declines.
    jpeg::ScanTables tables;
    if (in.scanReader) {
        if (auto scan = jpeg::scanSource(s.source, s.target, tables)) {
            scan->maxMemory = in.maxMemory;
            scan->splitBytes = in.splitBytes;
            jpeg_scan::Result result = jpeg_scan::requantize(*scan, *in.runAside);
            s.declined = result.declined;
            if (result.thumbnail) {
                s.scanned = std::move(result.thumbnail);
                return true;
            }
        }
    }
    if (!in.libjpeg)
        return false;

    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&s.source);
    s.target.arith_code = FALSE;
    // Huffman tables fitted to the requantized coefficients (a third smaller
    // than the standard ones at this quality), without the extra pass over
    // all of them that libjpeg's optimize_coding makes.
    s.target.optimize_coding = FALSE;
    Statistics statistics;
    if (!requantize(s, coefficients, statistics))
        return false;
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
        if (s.target.dc_huff_tbl_ptrs[t])
            fitTable(statistics.dc[std::size_t(t)], true, *s.target.dc_huff_tbl_ptrs[t]);
        if (s.target.ac_huff_tbl_ptrs[t])
            fitTable(statistics.ac[std::size_t(t)], false, *s.target.ac_huff_tbl_ptrs[t]);
    }

    if (!s.sink.addBlock(std::clamp<std::size_t>(in.jpeg.size() / 4, 64 * 1024, Sink::kMaxBlockBytes)))
        return false;
    s.sink.manager.init_destination = startSink;
    s.sink.manager.empty_output_buffer = growSink;
    s.sink.manager.term_destination = endSink;
    s.target.dest = &s.sink.manager;

    jpeg_write_coefficients(&s.target, coefficients);
    jpeg_finish_compress(&s.target);
    jpeg_finish_decompress(&s.source);
    return true;
}

std::optional<JpegBytes> requantizeWith(const Input &input, jpeg_scan::Decline *declined)
{
    Session session;
    session.source.err = session.wall.manager();
    session.target.err = session.wall.manager();
    const bool done = session.wall.run([&] { return transcodeSteps(session, input); });
    if (declined)
        *declined = session.declined;
    if (!done)
        return std::nullopt;
    if (session.scanned)
        return std::move(session.scanned);
    // The coefficient arrays go before the output is copied out of the sink.
    session.closeLibjpeg();
    return session.sink.take();
}

} // namespace

std::optional<JpegBytes> requantizeJpeg(JpegView jpeg, int quality, std::size_t maxMemory,
                                        const jpeg_scan::RunAside &runAside)
{
    return requantizeWith({jpeg, quality, maxMemory, &runAside}, nullptr);
}

std::optional<JpegBytes> requantizeJpegWith(JpegReader reader, JpegView jpeg, int quality, std::size_t maxMemory,
                                            const jpeg_scan::RunAside &runAside, std::size_t splitBytes,
                                            jpeg_scan::Decline *declined)
{
    Input input{jpeg, quality, maxMemory, &runAside};
    input.splitBytes = splitBytes;
    input.scanReader = reader == JpegReader::ScanReader;
    input.libjpeg = reader == JpegReader::Libjpeg;
    return requantizeWith(input, declined);
}

} // namespace ombrix
