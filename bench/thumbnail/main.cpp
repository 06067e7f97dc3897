// Thumbnail benchmark: prints figures, asserts nothing. See README.md.

#include "../bench_common.h"
#include "core/album/jpeg_qt.h"
#include "core/jpeg/jpeg_codec.h"
#include "core/jpeg/jpeg_exif.h"
#include "core/jpeg/jpeg_transcode.h"
#include "core/album/stored_files.h"
#include "core/album/thumbnail_service.h"
#include "core/album/thumbnail_encoder.h"
#include "core/database/my_database.h"
#include "jpeg_fixture.h"
#include "screenful.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

using namespace ombrix;

namespace {

// Rounds for the single-photo and the four-photo comparisons alike. An odd count gives median() a
// true middle: 7 values sort to indices 0 to 6, and index 3 has three on each side.
constexpr int kRounds = 7;

using ombrix::bench::median;

// User plus system time, summed since the process began, so callers subtract two readings.
// RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN counts a child only once it has
// ended and been waited for.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Creates the parent folder first, so callers can name a path in a folder that does not exist yet.
// A short write ends the program just as a failed open does, since figures from a truncated photo
// would mean nothing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A 12-megapixel camera photo: 4000 x 3000, 4:2:0, quality 92, with an EXIF segment.
QByteArray cameraPhoto(quint32 seed)
{
    return test::makeJpeg(4000, 3000, TJSAMP_420, 92, test::exifWithOrientation(6), seed);
}

// cpuMs can exceed wallMs: two threads each busy for 40 ms of a 50 ms run give 80 ms of CPU.
struct Timing {
    double wallMs = 0;
    double cpuMs = 0; // CPU time of every thread and child process it used
};

// As in the program: the request runs on one encoder thread and may borrow
// another that is idle for half of the scan.
ThumbnailEncoder lendingEncoder(QThreadPool &pool)
{
    // tryStart() takes the work only when a thread is free and otherwise returns false without
    // queueing it, so the encoder learns at once whether it got help. The lambda keeps a reference
    // to `pool`, which therefore has to outlive the returned encoder.
    ThumbnailSettings settings;
    settings.runAside = [&pool](std::function<void()> work) { return pool.tryStart(std::move(work)); };
    return ThumbnailEncoder(settings);
}

Timing ours(const QString &source, const QString &target, const ThumbnailEncoder &encoder)
{
    // The previous round's file goes before either clock is read, so each round writes its target
    // afresh and the deletion is not timed.
    QFile::remove(target);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    encoder.writeThumbnail(source, target);
    // Braced initialisers are evaluated left to right, so the wall clock is read before the CPU
    // time and does not include that call.
    return {double(timer.nsecsElapsed()) / 1e6, (cpuSeconds() - cpuBefore) * 1000};
}

Timing pipeline(const QString &source, const QString &target)
{
    QProcess shell;
    // This counter still holds the children of earlier rounds, hence the reading before the start.
    // The second reading has to come after waitForFinished(), because the shell and the two
    // programs it waited for are added only then.
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    // The paths travel as arguments, which `sh -c` binds to $0 and $1, so the spaces in the folder
    // names need no escaping. The wall time includes starting the processes.
    shell.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("djpeg \"$0\" | cjpeg -quality 30 -baseline > \"$1\""), source, target});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
        qFatal("djpeg | cjpeg failed: %s", shell.readAllStandardError().constData());
    return {double(timer.nsecsElapsed()) / 1e6, (cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1000};
}

// A utilisation of 1 means every core was busy throughout: 1600 ms of CPU in 400 ms of wall time
// on 8 cores gives 1600 / (400 x 8) = 0.5.
struct Burst {
    double wallMs = 0;
    double utilisation = 0; // process CPU time / (wall x cores)
};

// Four different photos asked for through the service, as four phone
// requests would: all at once, or each after the previous one's answer.
Burst fourPhotos(ThumbnailService &service, const QString &thumbnails, bool atOnce)
{
    QDir(thumbnails).removeRecursively();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    int pending = 0;
    const auto request = [](ThumbnailService &service, QString id, int &left) -> QCoro::Task<> {
        if (!co_await service.getThumbnailPathByAssetId(id))
            qFatal("no thumbnail for %s", qPrintable(id));
        --left;
    };
    std::vector<QCoro::Task<>> requests;
    for (int i = 0; i < 4; ++i) {
        ++pending;
        requests.push_back(request(service, QStringLiteral("photo-%1").arg(i), pending));
        while (!atOnce && pending > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    while (pending > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Burst burst;
    burst.wallMs = double(timer.nsecsElapsed()) / 1e6;
    burst.utilisation =
        (cpuSeconds() - cpuBefore) * 1000 / (burst.wallMs * QThreadPool::globalInstance()->maxThreadCount());
    return burst;
}

} // namespace

int main(int argc, char **argv)
{
    ombrix::bench::silenceProgramLog();
    QCoreApplication app(argc, argv);
    QTemporaryDir documents;
    // --screenful [N]: only the screenful comparison, N photos (30).
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1 && arguments[1] == QStringLiteral("--screenful"))
        return bench::runScreenful(documents.path(), arguments.size() > 2 ? arguments[2].toInt() : 30);
    const QString backup = documents.path() + QStringLiteral("/Ombrix Desktop");
    const QString thumbnails = documents.path() + QStringLiteral("/Amber Lens/Thumbnails/");

    std::vector<QString> photos;
    for (quint32 i = 0; i < 4; ++i) {
        photos.push_back(backup + QStringLiteral("/IMG_%1.JPG").arg(i));
        writeFile(photos.back(), cameraPhoto(i + 1));
    }
    std::printf("source: 4000 x 3000 4:2:0 JPEG, %.2f MB; %d rounds, medians; %d cores\n",
                double(QFileInfo(photos[0]).size()) / 1e6, kRounds, QThreadPool::globalInstance()->maxThreadCount());

    // One photo at a time, ours and the pipeline interleaved so both see the same load.
    QDir().mkpath(thumbnails);
    QThreadPool lent;
    lent.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    const ThumbnailEncoder encoder = lendingEncoder(lent);
    const ThumbnailEncoder alone;
    std::vector<double> oursWall, oursCpu, aloneWall, aloneCpu, pipelineWall, pipelineCpu;
    for (int round = 0; round < kRounds; ++round) {
        const Timing a = ours(photos[0], thumbnails + QStringLiteral("ours.jpg"), encoder);
        const Timing b = pipeline(photos[0], thumbnails + QStringLiteral("pipeline.jpg"));
        const Timing c = ours(photos[0], thumbnails + QStringLiteral("alone.jpg"), alone);
        oursWall.push_back(a.wallMs);
        oursCpu.push_back(a.cpuMs);
        pipelineWall.push_back(b.wallMs);
        pipelineCpu.push_back(b.cpuMs);
        aloneWall.push_back(c.wallMs);
        aloneCpu.push_back(c.cpuMs);
    }
    const auto verdict = [](double ratio) { return ratio <= 0.3 ? "target <= 0.30 met" : "target <= 0.30 NOT MET"; };
    std::printf("one photo, wall: ours %7.1f ms   djpeg|cjpeg -quality 30 -baseline %7.1f ms   ratio %.2f (%s)\n",
                median(oursWall), median(pipelineWall), median(oursWall) / median(pipelineWall),
                verdict(median(oursWall) / median(pipelineWall)));
    std::printf("one photo, CPU:  ours %7.1f ms   djpeg|cjpeg -quality 30 -baseline %7.1f ms   ratio %.2f (%s)\n",
                median(oursCpu), median(pipelineCpu), median(oursCpu) / median(pipelineCpu),
                verdict(median(oursCpu) / median(pipelineCpu)));
    std::printf("one photo, one thread (no idle thread to borrow): wall %.1f ms, CPU %.1f ms\n", median(aloneWall),
                median(aloneCpu));
    std::printf("thumbnail size:  ours %.0f kB   djpeg|cjpeg %.0f kB\n",
                double(QFileInfo(thumbnails + QStringLiteral("ours.jpg")).size()) / 1e3,
                double(QFileInfo(thumbnails + QStringLiteral("pipeline.jpg")).size()) / 1e3);

    // Quality guard, same photos: the thumbnail against the source, next to
    // what the pixel path (decode to Y/Cb/Cr planes, compress again) makes.
    double worstPsnrGap = 1e9, worstSizeRatio = 0;
    std::vector<double> dctCpu, libjpegCpu, pixelCpu;
    for (const QString &path : photos) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        const QByteArray source = file.readAll();
        // In memory, warmed once, so that only the re-encoding is timed.
        ThumbnailEncoder().reencode(source, path);
        double before = cpuSeconds();
        const QByteArray thumbnail = ThumbnailEncoder().reencode(source, path).value_or(QByteArray());
        dctCpu.push_back((cpuSeconds() - before) * 1000);
        requantizeJpegWith(JpegReader::Libjpeg, jpegView(source), 30, std::size_t(1) << 30);
        before = cpuSeconds();
        requantizeJpegWith(JpegReader::Libjpeg, jpegView(source), 30, std::size_t(1) << 30);
        libjpegCpu.push_back((cpuSeconds() - before) * 1000);
        before = cpuSeconds();
        const QByteArray pixels = toByteArray(insertAfterStartOfImage(
            recompressJpegPlanes(jpegView(source), 30, std::size_t(1) << 30).value_or(JpegBytes()),
            exifSegment(jpegView(source))));
        pixelCpu.push_back((cpuSeconds() - before) * 1000);
        const double ourPsnr = test::psnr(source, thumbnail), pixelPsnr = test::psnr(source, pixels);
        const double sizeRatio = double(thumbnail.size()) / double(pixels.size());
        worstPsnrGap = std::min(worstPsnrGap, ourPsnr - pixelPsnr);
        worstSizeRatio = std::max(worstSizeRatio, sizeRatio);
        std::printf("quality, %s: PSNR ours %.2f dB, pixel path %.2f dB (%+.2f); size ours %.0f kB, pixel path "
                    "%.0f kB (x%.3f)\n",
                    qPrintable(QFileInfo(path).fileName()), ourPsnr, pixelPsnr, ourPsnr - pixelPsnr,
                    double(thumbnail.size()) / 1e3, double(pixels.size()) / 1e3, sizeRatio);
    }
    std::printf("in memory, one thread, CPU: DCT path %.1f ms (libjpeg reading the scan instead: %.1f ms), pixel path "
                "%.1f ms (median of the four photos)\n",
                median(dctCpu), median(libjpegCpu), median(pixelCpu));
    std::printf("quality guard: worst PSNR gap %+.2f dB (need >= -0.30), worst size ratio x%.3f (need <= 1.10): %s\n",
                worstPsnrGap, worstSizeRatio, worstPsnrGap >= -0.3 && worstSizeRatio <= 1.1 ? "met" : "NOT MET");

    database::MyDataBase database(documents.path() + QStringLiteral("/store"));
    StoredFiles files(database, {backup});
    ThumbnailService service(files, thumbnails);
    {
        bool done = false;
        [](database::MyDataBase &db, const std::vector<QString> &paths, bool &finished) -> QCoro::Task<> {
            database::Store *store = co_await db.database();
            for (int i = 0; i < int(paths.size()); ++i) {
                database::Asset asset;
                asset.assetId = QStringLiteral("photo-%1").arg(i);
                asset.savedPath = paths[std::size_t(i)];
                co_await store->assets().insert(asset);
            }
            finished = true;
        }(database, photos, done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::vector<double> walls, utilisations, sequentialWalls;
    for (int round = 0; round < kRounds; ++round) {
        const Burst burst = fourPhotos(service, thumbnails, true);
        walls.push_back(burst.wallMs);
        utilisations.push_back(burst.utilisation);
        sequentialWalls.push_back(fourPhotos(service, thumbnails, false).wallMs);
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("four photos: at once %7.1f ms, one after another %7.1f ms, speed-up %.2f; "
                "CPU utilisation at once %.0f %% of %d cores (load average %.1f)\n",
                median(walls), median(sequentialWalls), median(sequentialWalls) / median(walls),
                median(utilisations) * 100, QThreadPool::globalInstance()->maxThreadCount(), load[0]);
    return 0;
}
