// The JPEG frame reader, and our scan reader held to libjpeg's reading: for
// every input, the reader alone, split across two threads, with a helper that
// has finished before the caller starts, and with one that starts only after
// the caller has returned, each declines or gives exactly the coefficients of
// libjpeg's path; and all that do not decline give the same bytes.
//
// One exclusion: after a run of fill bytes ending in a stuffed zero
// (FF FF ... FF 00) libjpeg-turbo 2.1's fast Huffman path takes the second
// FF for a marker, gives up the MCU and decodes it again on its slow path,
// which writes only the coefficients that are not zero: values of the first
// try stay behind. There libjpeg is wrong, and only the four readings are
// compared with one another.
#include "core/jpeg/jpeg_frame.h"
#include "core/jpeg/jpeg_transcode.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace ombrix;

// Small: a header may claim any size, and the fuzzer's memory limit is not
// what is being tested.
constexpr std::size_t kMaxMemory = std::size_t(64) << 20;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_jpeg: %s\n", why);
    std::abort();
}

struct Trap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Trap *>(info->err)->jump, 1);
}

void quiet(j_common_ptr) {}

using Coefficients = std::vector<std::vector<JCOEF>>;

struct Reading {
    Trap trap{};
    jpeg_decompress_struct info{};
    Coefficients all;
    ~Reading() { jpeg_destroy_decompress(&info); }
};

// Every block's coefficients within the picture (not the padding of partial
// MCUs), by component; false where libjpeg cannot read the thumbnail.
[[gnu::noinline]] bool readSteps(Reading &r, const JpegBytes &jpeg)
{
    jpeg_mem_src(&r.info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&r.info, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&r.info);
    for (int c = 0; c < r.info.num_components; ++c) {
        const jpeg_component_info &component = r.info.comp_info[c];
        std::vector<JCOEF> values;
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks =
                (*r.info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&r.info), arrays[c], row, 1, FALSE);
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b)
                values.insert(values.end(), blocks[0][b], blocks[0][b] + DCTSIZE2);
        }
        r.all.push_back(std::move(values));
    }
    return true;
}

std::optional<Coefficients> coefficientsOf(const JpegBytes &jpeg)
{
    Reading r;
    r.info.err = jpeg_std_error(&r.trap.manager);
    r.trap.manager.error_exit = leave;
    r.trap.manager.output_message = quiet;
    jpeg_create_decompress(&r.info);
    if (setjmp(r.trap.jump))
        return std::nullopt;
    if (!readSteps(r, jpeg))
        return std::nullopt;
    return std::move(r.all);
}

// Fill bytes before a stuffed zero anywhere after the first SOS marker.
bool hasStuffedFill(const uint8_t *data, size_t size)
{
    const void *sos = memmem(data, size, "\xFF\xDA", 2);
    if (!sos)
        return false;
    for (size_t i = size_t(static_cast<const uint8_t *>(sos) - data); i + 2 < size; ++i) {
        if (data[i] != 0xFF || data[i + 1] != 0xFF)
            continue;
        size_t j = i + 1;
        while (j < size && data[j] == 0xFF)
            ++j;
        if (j < size && data[j] == 0x00)
            return true;
        i = j - 1;
    }
    return false;
}

std::optional<JpegBytes> scanReader(JpegView input, const jpeg_scan::RunAside &runAside,
                                    jpeg_scan::Decline *declined = nullptr)
{
    // A split threshold of one byte: the smallest scan is shared too.
    return requantizeJpegWith(JpegReader::ScanReader, input, 30, kMaxMemory, runAside, 1, declined);
}

// To see how far each input of a corpus gets:
//   OMBRIX_FUZZ_SHOW=1 fuzz_jpeg_replay FOLDER 2>&1 | grep '^reached' | sort | uniq -c
void show(const char *what, const char *detail = "")
{
    static const bool wanted = std::getenv("OMBRIX_FUZZ_SHOW") != nullptr;
    if (wanted)
        std::fprintf(stderr, "reached: %s%s\n", what, detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const JpegView input(data, size);
    if (const auto frame = readJpegFrame(input))
        (void)frame->samples();

    std::vector<std::optional<JpegBytes>> readings;
    jpeg_scan::Decline declined = jpeg_scan::Decline::None;
    readings.push_back(scanReader(input, {}, &declined));
    {
        std::thread second;
        readings.push_back(scanReader(input, [&second](std::function<void()> work) {
            second = std::thread(std::move(work));
            return true;
        }));
        if (second.joinable())
            second.join();
    }
    readings.push_back(scanReader(input, [](std::function<void()> work) {
        work();
        return true;
    }));
    {
        std::function<void()> late;
        readings.push_back(scanReader(input, [&late](std::function<void()> work) {
            late = std::move(work);
            return true;
        }));
        if (late)
            late();
    }

    const std::optional<JpegBytes> *first = nullptr;
    for (const auto &reading : readings) {
        if (!reading)
            continue;
        if (!first)
            first = &reading;
        else if (**first != *reading)
            fail("two ways of reading the scan gave different thumbnails");
    }
    if (!first) {
        show("declined: ", jpeg_scan::declineName(declined));
        return 0;
    }
    const auto ours = coefficientsOf(**first);
    if (!ours)
        fail("libjpeg cannot read the scan reader's thumbnail");
    const auto reference = requantizeJpegWith(JpegReader::Libjpeg, input, 30, kMaxMemory);
    if (!reference || hasStuffedFill(data, size)) {
        show(reference ? "read, not compared (fill bytes before a stuffed zero)" : "read, libjpeg's path declined");
        return 0;
    }
    show("compared with libjpeg");
    const auto expected = coefficientsOf(*reference);
    if (!expected)
        fail("libjpeg cannot read its own path's thumbnail");
    if (*ours != *expected)
        fail("the scan reader's coefficients are not libjpeg's");
    return 0;
}
