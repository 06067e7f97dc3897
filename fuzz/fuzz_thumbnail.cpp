// The image facility: the bytes of a picture in, its thumbnail out. The first
// byte picks the extension the file is stored under, which chooses the reader
// for formats without a signature (TGA, WBMP); the rest is the file.
//
// Properties: no crash; the facility's decode budget is whole again after
// every picture; the heap never grows during one picture by more than the
// largest decode allowed (image_limits.h) and the file itself; a thumbnail is
// a JPEG, of the same pixel size as a JPEG source.
#include "core/album/decode_budget.h"
#include "core/album/image_limits.h"
#include "core/jpeg/jpeg_frame.h"
#include "core/album/thumbnail_encoder.h"

#include <QCoreApplication>

#include "heap_hooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ombrix;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_thumbnail: %s\n", why);
    std::abort();
}

// Heap bytes held by this thread's allocations while a picture is encoded.
thread_local bool tracking = false;
thread_local qint64 live = 0;
thread_local qint64 peak = 0;

void onMalloc(const volatile void *, size_t size)
{
    if (!tracking)
        return;
    live += qint64(size);
    peak = qMax(peak, live);
}

void onFree(const volatile void *pointer)
{
    if (tracking && pointer)
        live -= qint64(ombrix::fuzzcheck::allocatedSize(pointer));
}

std::optional<JpegFrame> frameOf(const QByteArray &bytes)
{
    return readJpegFrame(
        JpegView(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
}

DecodeBudget *budget = nullptr;
ThumbnailEncoder *encoder = nullptr;

const char *const kSuffixes[] = {"jpg", "png", "gif", "bmp", "tga", "wbmp", "ico", "tif", "heic", "webp", "pgm", ""};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv); // for the image format plugins
    // Qt's readers warn about every damaged file; the fuzzer makes little else.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    budget = new DecodeBudget(image_limits::kDecodeBudgetBytes);
    encoder = new ThumbnailEncoder({}, budget);
    ombrix::fuzzcheck::installHeapHooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString path =
        QStringLiteral("picture.") + QLatin1String(kSuffixes[data[0] % (sizeof kSuffixes / sizeof kSuffixes[0])]);
    const QByteArray source(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    live = 0;
    peak = 0;
    tracking = true;
    std::optional<QByteArray> thumbnail;
    try {
        thumbnail = encoder->reencode(source, path);
    } catch (const std::exception &) {
        // Reading from memory cannot fail; a throw is a fault of its own.
        tracking = false;
        fail("reencode threw");
    }
    tracking = false;

    if (budget->available() != budget->capacity())
        fail("the decode budget was not given back");
    if (peak > image_limits::kMaxDecodeBytes + 2 * source.size() + (qint64(64) << 20))
        fail("one picture took more memory than a decode may");
    if (!thumbnail)
        return 0;
    const auto frame = frameOf(*thumbnail);
    if (!frame)
        fail("the thumbnail is not a JPEG");
    if (const auto original = frameOf(source)) {
        if (source.startsWith("\xff\xd8") && (original->width != frame->width || original->height != frame->height))
            fail("the thumbnail of a JPEG changed its pixel size");
    }
    return 0;
}
