// The recent tiles' previews: a stored file's bytes in, the square the window
// shows out (RecentPreview::makeWithin), and the EXIF orientation read from
// the same bytes taken as an APP1 segment. The first byte picks the name the
// file is stored under (its extension decides what is decoded); the rest is
// the file.
//
// Properties: no crash; the decode budget whole again afterwards; a picture,
// when there is one, is the square asked for; an orientation is 1 to 8.
#include "core/album/decode_budget.h"
#include "core/album/image_limits.h"
#include "core/album/recent_preview.h"
#include "core/jpeg/jpeg_exif.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ombrix;

constexpr int kSide = 64;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_preview: %s\n", why);
    std::abort();
}

QString folder()
{
    // Memory-backed where there is one: every run writes a file.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/ombrix-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/ombrix-fuzz-XXXXXX"));
    return dir.path();
}

DecodeBudget *budget = nullptr;

const char *const kNames[] = {"IMG.jpg", "IMG.JPEG", "shot.png", "a.gif", "a.bmp",   "a.webp",
                              "a.tga",   "a.ico",    "a.tif",    "a.pgm", "VID.mp4", "a.svg"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv); // for the image format plugins
    // Qt's readers warn about every damaged file; the fuzzer makes little else.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    budget = new DecodeBudget(image_limits::kDecodeBudgetBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int orientation = exifOrientation(JpegView(data + 1, size - 1));
    if (orientation < 1 || orientation > 8)
        fail("an orientation out of range");

    const QString path =
        folder() + QLatin1Char('/') + QLatin1String(kNames[data[0] % (sizeof kNames / sizeof kNames[0])]);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1)) != qint64(size - 1))
            std::abort();
    }
    const RecentPreview preview = RecentPreview::makeWithin(*budget, path, kSide);
    QFile::remove(path);
    if (budget->available() != budget->capacity())
        fail("the decode budget was not given back");
    if (!preview.image.isNull() && preview.image.size() != QSize(kSide, kSide))
        fail("a preview that is not the square asked for");
    return 0;
}
