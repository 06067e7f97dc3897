#include "album/jpeg_transcode.h"

#include <algorithm>
#include <csetjmp>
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

// new = round(old x q_old / q_new), halves away from zero, in place. Written
// branch-free over each block so that the compiler vectorises it.
bool requantize(Session &s, jvirt_barray_ptr *coefficients)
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
        const jpeg_component_info &component = s.source.comp_info[ci];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*s.source.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s.source),
                                                                     coefficients[ci], row, 1, TRUE);
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b) {
                JCOEF *block = blocks[0][b];
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const float scaled = float(block[k]) * ratio[k];
                    const int rounded = int(scaled + (scaled < 0 ? -0.5f : 0.5f));
                    block[k] = JCOEF(std::clamp(rounded, -kMaxCoefficient, kMaxCoefficient));
                }
            }
        }
    }
    return true;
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
    s.target.optimize_coding = TRUE;
    if (!requantize(s, coefficients))
        return false;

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
