#include "core/jpeg/jpeg_transcode.h"

#include "core/jpeg/jpeg_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <limits>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg reports errors by calling error_exit, which must not return. Ours
// longjmps back to transcode(): the frames it jumps over are libjpeg's (C)
// and ours that hold nothing with a destructor, and transcode() itself
// keeps no local across the jump. Everything that needs freeing lives in
// Session, whose destructor runs on every way out.

namespace ombrix {
namespace {

// Baseline Huffman coding carries at most 10 bits of magnitude for an AC
// coefficient and an 11-bit DC difference, so DC stays within 10 bits too.
constexpr int kMaxCoefficient = 1023;

struct ErrorTrap {
    jpeg_error_mgr manager; // first: libjpeg sees only this part
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorTrap *>(info->err)->jump, 1);
}

// Warnings (a truncated or slightly damaged scan) are as good as it gets for
// a thumbnail, as on the pixel path; nothing is printed.
void quiet(j_common_ptr) {}

// Output into one growing malloc'd block that Session frees, whatever happens.
struct Sink {
    jpeg_destination_mgr manager; // first: libjpeg sees only this part
    unsigned char *buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
};

void startSink(j_compress_ptr) {}

boolean growSink(j_compress_ptr info)
{
    auto *sink = reinterpret_cast<Sink *>(info->dest);
    const std::size_t grown = sink->capacity * 2;
    auto *buffer = static_cast<unsigned char *>(std::realloc(sink->buffer, grown));
    if (!buffer)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    sink->manager.next_output_byte = buffer + sink->capacity;
    sink->manager.free_in_buffer = grown - sink->capacity;
    sink->buffer = buffer;
    sink->capacity = grown;
    return TRUE;
}

void endSink(j_compress_ptr info)
{
    auto *sink = reinterpret_cast<Sink *>(info->dest);
    sink->size = sink->capacity - sink->manager.free_in_buffer;
}

// Symbol counts for the Huffman tables: [table][symbol], 256 symbols and
// the one code point kept free.
using Frequencies = std::array<std::array<qint64, 257>, NUM_HUFF_TBLS>;

struct Statistics {
    Frequencies dc{};
    Frequencies ac{};
};

struct Session {
    ErrorTrap trap{};
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    Sink sink{};
    std::optional<QByteArray> scanned; // what the scan reader wrote, when it could
    bool sourceMade = false;
    bool targetMade = false;

    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session()
    {
        closeLibjpeg();
        std::free(sink.buffer);
    }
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
void countSymbols(const JCOEF *block, int &lastDc, qint64 *dc, qint64 *ac)
{
    ++dc[magnitudeBits(block[0] - lastDc)];
    lastDc = block[0];
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        const int value = block[jpeg_scan::kNaturalOrder[std::size_t(k)]];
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

// new = round(old x q_old / q_new), halves away from zero, in place. Written
// branch-free over each block so that the compiler vectorises it. Counts the
// symbols of a sample of the rows on the way, while they are in the cache.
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
        qint64 *dc = statistics.dc[std::size_t(s.target.comp_info[ci].dc_tbl_no)].data();
        qint64 *ac = statistics.ac[std::size_t(s.target.comp_info[ci].ac_tbl_no)].data();
        int lastDc = 0;
        const jpeg_component_info &component = s.source.comp_info[ci];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*s.source.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s.source),
                                                                     coefficients[ci], row, 1, TRUE);
            const bool sampled = row % kSampledRowStep == 0;
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b) {
                JCOEF *block = blocks[0][b];
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const float scaled = float(block[k]) * ratio[k];
                    const int rounded = int(scaled + (scaled < 0 ? -0.5f : 0.5f));
                    block[k] = JCOEF(std::clamp(rounded, -kMaxCoefficient, kMaxCoefficient));
                }
                if (sampled)
                    countSymbols(block, lastDc, dc, ac);
            }
        }
    }
    return true;
}

void fitTable(const std::array<qint64, 257> &frequency, bool dc, JHUFF_TBL &table)
{
    jpeg_scan::fitTable(frequency, dc, table.bits, table.huffval);
    table.sent_table = FALSE;
}

struct Input {
    const unsigned char *data;
    unsigned long size;
    int quality;
    long maxMemory;
    const jpeg_scan::RunAside *runAside;
    bool scanReader = true;
    bool libjpeg = true;
    std::size_t splitBytes = jpeg_scan::kSplitBytes;
};

// The scan reader's description of the source, where it can take it: one
// sequential scan holding every component in the frame's order.
std::optional<jpeg_scan::Source> scanSource(const Session &s, const Input &in,
                                            std::array<jpeg_scan::HuffmanTable, 2 * NUM_HUFF_TBLS> &tables)
{
    const jpeg_decompress_struct &source = s.source;
    if (source.progressive_mode || source.comps_in_scan != source.num_components || source.Ss != 0 ||
        source.Se != DCTSIZE2 - 1 || source.Ah != 0 || source.Al != 0)
        return std::nullopt;
    jpeg_scan::Source scan;
    scan.scan = source.src->next_input_byte;
    scan.scanBytes = source.src->bytes_in_buffer;
    scan.width = int(source.image_width);
    scan.height = int(source.image_height);
    scan.restartInterval = int(source.restart_interval);
    scan.maxMemory = in.maxMemory;
    scan.splitBytes = in.splitBytes;
    const int n = source.num_components;
    if (n == 1) {
        scan.mcusPerRow = int((source.image_width + DCTSIZE - 1) / DCTSIZE);
        scan.mcuRows = int((source.image_height + DCTSIZE - 1) / DCTSIZE);
    } else {
        const unsigned w = unsigned(source.max_h_samp_factor) * DCTSIZE;
        const unsigned h = unsigned(source.max_v_samp_factor) * DCTSIZE;
        scan.mcusPerRow = int((source.image_width + w - 1) / w);
        scan.mcuRows = int((source.image_height + h - 1) / h);
    }
    for (int t = 0; t < 2; ++t) {
        const JQUANT_TBL *to = s.target.quant_tbl_ptrs[t];
        if (!to)
            return std::nullopt;
        for (int k = 0; k < DCTSIZE2; ++k)
            scan.targetQuant[std::size_t(t)][std::size_t(k)] = to->quantval[k];
    }
    const auto table = [&](const JHUFF_TBL *from, std::size_t slot) -> const jpeg_scan::HuffmanTable * {
        if (!from)
            return nullptr;
        std::copy(std::begin(from->bits), std::end(from->bits), tables[slot].bits.begin());
        std::copy(std::begin(from->huffval), std::end(from->huffval), tables[slot].values.begin());
        return &tables[slot];
    };
    for (int ci = 0; ci < n; ++ci) {
        const jpeg_component_info &info = source.comp_info[ci];
        if (source.cur_comp_info[ci] != &source.comp_info[ci] || info.dc_tbl_no < 0 ||
            info.dc_tbl_no >= NUM_HUFF_TBLS || info.ac_tbl_no < 0 || info.ac_tbl_no >= NUM_HUFF_TBLS ||
            info.quant_tbl_no < 0 || info.quant_tbl_no >= NUM_QUANT_TBLS)
            return std::nullopt;
        const JQUANT_TBL *from = source.quant_tbl_ptrs[info.quant_tbl_no];
        const JQUANT_TBL *to = s.target.quant_tbl_ptrs[s.target.comp_info[ci].quant_tbl_no];
        if (!from || !to)
            return std::nullopt;
        jpeg_scan::Component component;
        component.id = info.component_id;
        component.hSampling = info.h_samp_factor;
        component.vSampling = info.v_samp_factor;
        component.dc = table(source.dc_huff_tbl_ptrs[info.dc_tbl_no], std::size_t(info.dc_tbl_no));
        component.ac = table(source.ac_huff_tbl_ptrs[info.ac_tbl_no], std::size_t(NUM_HUFF_TBLS + info.ac_tbl_no));
        if (!component.dc || !component.ac)
            return std::nullopt;
        for (int k = 0; k < DCTSIZE2; ++k) {
            const int natural = jpeg_scan::kNaturalOrder[std::size_t(k)];
            component.ratio[std::size_t(k)] =
                float(from->quantval[natural]) / float(std::max<int>(to->quantval[natural], 1));
        }
        component.targetTable = s.target.comp_info[ci].quant_tbl_no;
        scan.components.push_back(component);
    }
    scan.jfif = {std::uint8_t(s.target.JFIF_major_version),
                 std::uint8_t(s.target.JFIF_minor_version),
                 std::uint8_t(s.target.density_unit),
                 std::uint8_t(s.target.X_density >> 8),
                 std::uint8_t(s.target.X_density & 0xFF),
                 std::uint8_t(s.target.Y_density >> 8),
                 std::uint8_t(s.target.Y_density & 0xFF)};
    return scan;
}

// Every step that may end in error_exit. Kept out of transcode() so that no
// local of the function that calls setjmp lives across a longjmp.
[[gnu::noinline]] bool transcodeSteps(Session &s, const Input &in)
{
    jpeg_create_decompress(&s.source);
    s.sourceMade = true;
    s.source.mem->max_memory_to_use = in.maxMemory;
    jpeg_mem_src(&s.source, in.data, in.size);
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
    std::array<jpeg_scan::HuffmanTable, 2 * NUM_HUFF_TBLS> tables;
    if (in.scanReader) {
        if (const auto scan = scanSource(s, in, tables)) {
            s.scanned = jpeg_scan::requantize(*scan, *in.runAside);
            if (s.scanned)
                return true;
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

    s.sink.capacity = std::max<std::size_t>(in.size / 4, 64 * 1024);
    s.sink.buffer = static_cast<unsigned char *>(std::malloc(s.sink.capacity));
    if (!s.sink.buffer)
        return false;
    s.sink.manager.next_output_byte = s.sink.buffer;
    s.sink.manager.free_in_buffer = s.sink.capacity;
    s.sink.manager.init_destination = startSink;
    s.sink.manager.empty_output_buffer = growSink;
    s.sink.manager.term_destination = endSink;
    s.target.dest = &s.sink.manager;

    jpeg_write_coefficients(&s.target, coefficients);
    jpeg_finish_compress(&s.target);
    jpeg_finish_decompress(&s.source);
    return true;
}

// false: libjpeg gave up, or the source is not one for this path.
bool transcode(Session &s, const Input &in)
{
    s.source.err = jpeg_std_error(&s.trap.manager);
    s.target.err = &s.trap.manager;
    s.trap.manager.error_exit = leave;
    s.trap.manager.output_message = quiet;
    if (setjmp(s.trap.jump))
        return false;
    return transcodeSteps(s, in);
}

std::optional<QByteArray> requantizeWith(Input input)
{
    Session session;
    if (!transcode(session, input))
        return std::nullopt;
    if (session.scanned)
        return std::move(*session.scanned);
    // The coefficient arrays go before the output is copied out of the sink.
    session.closeLibjpeg();
    return QByteArray(reinterpret_cast<const char *>(session.sink.buffer), qsizetype(session.sink.size));
}

Input inputOf(QByteArrayView jpeg, int quality, qint64 maxMemory, const jpeg_scan::RunAside &runAside)
{
    return {reinterpret_cast<const unsigned char *>(jpeg.data()), static_cast<unsigned long>(jpeg.size()), quality,
            long(maxMemory), &runAside};
}

} // namespace

std::optional<QByteArray> requantizeJpeg(QByteArrayView jpeg, int quality, qint64 maxMemory,
                                         const jpeg_scan::RunAside &runAside)
{
    return requantizeWith(inputOf(jpeg, quality, maxMemory, runAside));
}

std::optional<QByteArray> requantizeJpegWith(JpegReader reader, QByteArrayView jpeg, int quality, qint64 maxMemory,
                                             const jpeg_scan::RunAside &runAside, std::size_t splitBytes)
{
    Input input = inputOf(jpeg, quality, maxMemory, runAside);
    input.splitBytes = splitBytes;
    input.scanReader = reader == JpegReader::ScanReader;
    input.libjpeg = reader == JpegReader::Libjpeg;
    return requantizeWith(input);
}

} // namespace ombrix
