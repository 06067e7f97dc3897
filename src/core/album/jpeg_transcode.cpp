#include "album/jpeg_transcode.h"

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
    bool sourceMade = false;
    bool targetMade = false;

    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session()
    {
        if (targetMade)
            jpeg_destroy_compress(&target);
        if (sourceMade)
            jpeg_destroy_decompress(&source);
        std::free(sink.buffer);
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

// Zigzag position -> natural (row-major) position in a block.
constexpr std::array<int, DCTSIZE2> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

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
        const int value = block[kNaturalOrder[std::size_t(k)]];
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

// An optimal table for `frequency` with codes of at most 16 bits, by the
// procedure of the JPEG standard (Annex K.2). Every symbol baseline coding
// may emit is given a count of at least one first, so that a symbol the
// sampled rows never showed still has a code.
void fitTable(std::array<qint64, 257> frequency, bool dc, JHUFF_TBL &table)
{
    for (int symbol = 0; symbol < 256; ++symbol) {
        const int size = symbol & 0x0F;
        const bool legal = dc ? symbol <= 11 : symbol == 0x00 || symbol == 0xF0 || (size >= 1 && size <= 10);
        if (legal)
            frequency[std::size_t(symbol)] += 1;
    }
    frequency[256] = 1; // the code point kept free, so no code is all ones

    std::array<int, 257> codeSize{};
    std::array<int, 257> next{};
    next.fill(-1);
    for (;;) {
        int c1 = -1, c2 = -1;
        qint64 least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 257; ++i) {
            if (frequency[std::size_t(i)] > 0 && frequency[std::size_t(i)] <= least) {
                least = frequency[std::size_t(i)];
                c1 = i;
            }
        }
        least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 257; ++i) {
            if (frequency[std::size_t(i)] > 0 && frequency[std::size_t(i)] <= least && i != c1) {
                least = frequency[std::size_t(i)];
                c2 = i;
            }
        }
        if (c2 < 0)
            break;
        frequency[std::size_t(c1)] += frequency[std::size_t(c2)];
        frequency[std::size_t(c2)] = 0;
        ++codeSize[std::size_t(c1)];
        while (next[std::size_t(c1)] >= 0) {
            c1 = next[std::size_t(c1)];
            ++codeSize[std::size_t(c1)];
        }
        next[std::size_t(c1)] = c2;
        ++codeSize[std::size_t(c2)];
        while (next[std::size_t(c2)] >= 0) {
            c2 = next[std::size_t(c2)];
            ++codeSize[std::size_t(c2)];
        }
    }

    std::array<int, 258> count{}; // by code length; 257 symbols need at most 256 bits
    for (int i = 0; i < 257; ++i)
        ++count[std::size_t(codeSize[std::size_t(i)])];
    count[0] = 0;
    for (int length = 257; length > 16; --length) {
        while (count[std::size_t(length)] > 0) {
            int j = length - 2;
            while (count[std::size_t(j)] == 0)
                --j;
            count[std::size_t(length)] -= 2;
            ++count[std::size_t(length - 1)];
            count[std::size_t(j + 1)] += 2;
            --count[std::size_t(j)];
        }
    }
    int longest = 16;
    while (count[std::size_t(longest)] == 0)
        --longest;
    --count[std::size_t(longest)]; // drop the free code point

    table.bits[0] = 0;
    for (int length = 1; length <= 16; ++length)
        table.bits[length] = UINT8(count[std::size_t(length)]);
    int position = 0;
    for (int length = 1; length < 258; ++length) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (codeSize[std::size_t(symbol)] == length)
                table.huffval[position++] = UINT8(symbol);
        }
    }
    table.sent_table = FALSE;
}

struct Input {
    const unsigned char *data;
    unsigned long size;
    int quality;
    long maxMemory;
};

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
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&s.source);

    jpeg_create_compress(&s.target);
    s.targetMade = true;
    jpeg_copy_critical_parameters(&s.source, &s.target);
    jpeg_set_quality(&s.target, in.quality, TRUE);
    // Luma gets the luminance table, chroma the chrominance one, whatever
    // the source's own assignment was.
    for (int ci = 0; ci < s.target.num_components; ++ci)
        s.target.comp_info[ci].quant_tbl_no = ci == 0 ? 0 : 1;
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

} // namespace

std::optional<QByteArray> requantizeJpeg(QByteArrayView jpeg, int quality, qint64 maxMemory)
{
    Session session;
    const Input input{reinterpret_cast<const unsigned char *>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
                      quality, long(maxMemory)};
    if (!transcode(session, input))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(session.sink.buffer), qsizetype(session.sink.size));
}

} // namespace ombrix
