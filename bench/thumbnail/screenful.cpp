// A screenful of thumbnails asked for at once, as the phone's grid asks: does
// the scan reader's split ever run, and what does it change?

#include "screenful.h"

#include "../bench_common.h"
#include "core/album/thumbnail_encoder.h"
#include "jpeg_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace ombrix::bench {
namespace {

constexpr int kRounds = 5;

using ombrix::bench::median;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    int lent = 0; // thumbnails whose scan a second thread shared
};

// As the album service makes them: one encoder thread per core at nice 10,
// every request queued on that pool at once, each re-encode free to borrow an
// idle thread of the same pool for half of its scan (`split`) or not; or,
// for the speed-up's baseline, each queued after the one before is done,
// never split.
Figures screenful(const std::vector<QString> &photos, const QString &thumbnails, bool split, bool oneByOne = false)
{
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    std::atomic<int> lent{0};
    ThumbnailSettings settings;
    if (split) {
        settings.runAside = [&pool, &lent](std::function<void()> work) {
            if (!pool.tryStart([work = std::move(work)] {
                    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
                    work();
                }))
                return false;
            ++lent;
            return true;
        };
    }
    const ThumbnailEncoder encoder(settings);
    QDir(thumbnails).removeRecursively();
    QDir().mkpath(thumbnails);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < photos.size(); ++i) {
        pool.start([&, i] {
            ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
            encoder.writeThumbnail(photos[i], thumbnails + QStringLiteral("t%1.jpg").arg(i));
        });
        if (oneByOne)
            pool.waitForDone();
    }
    pool.waitForDone();
    return {double(timer.nsecsElapsed()) / 1e6, (cpuSeconds() - cpuBefore) * 1000, lent.load()};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void compare(const char *kind, const std::vector<QString> &photos, const QString &thumbnails)
{
    std::vector<double> withWall, withoutWall, withCpu, withoutCpu, lent, sequentialWall;
    for (int round = 0; round < kRounds; ++round) {
        // Alternated, so both see the same load.
        const bool splitFirst = round % 2 == 0;
        const Figures a = screenful(photos, thumbnails, splitFirst);
        const Figures b = screenful(photos, thumbnails, !splitFirst);
        const Figures &with = splitFirst ? a : b;
        const Figures &without = splitFirst ? b : a;
        withWall.push_back(with.wallMs);
        withCpu.push_back(with.cpuMs);
        lent.push_back(with.lent);
        withoutWall.push_back(without.wallMs);
        withoutCpu.push_back(without.cpuMs);
        sequentialWall.push_back(screenful(photos, thumbnails, false, true).wallMs);
    }
    std::printf("%s: split allowed %7.1f ms wall, %7.1f ms CPU, %2.0f of %zu scans shared (median); "
                "never split %7.1f ms wall, %7.1f ms CPU; wall ratio %.3f, CPU ratio %.3f (load %s)\n",
                kind, median(withWall), median(withCpu), median(lent), photos.size(), median(withoutWall),
                median(withoutCpu), median(withWall) / median(withoutWall), median(withCpu) / median(withoutCpu),
                loadAverage().constData());
    std::printf("%s: one after another %7.1f ms wall; speed-up at once %.2f split allowed, %.2f never split\n", kind,
                median(sequentialWall), median(sequentialWall) / median(withWall),
                median(sequentialWall) / median(withoutWall));
}

} // namespace

int runScreenful(const QString &folder, int count)
{
    std::vector<QString> plain, restarts;
    for (int i = 0; i < count; ++i) {
        const QByteArray photo =
            test::makeJpeg(4000, 3000, TJSAMP_420, 92, test::exifWithOrientation(6), quint32(100 + i));
        plain.push_back(folder + QStringLiteral("/plain_%1.jpg").arg(i));
        writeFile(plain.back(), photo);
        // One restart marker per MCU row, as many phone cameras write.
        restarts.push_back(folder + QStringLiteral("/restarts_%1.jpg").arg(i));
        writeFile(restarts.back(), test::rewritten(photo, false, 250));
    }
    std::printf("screenful: %d different 4000 x 3000 4:2:0 photos asked for at once, on %d encoder threads; "
                "%d rounds, medians\n",
                count, QThread::idealThreadCount(), kRounds);
    const QString thumbnails = folder + QStringLiteral("/thumbnails/");
    compare("no restart markers", plain, thumbnails);
    compare("a restart marker per MCU row", restarts, thumbnails);
    return 0;
}

} // namespace ombrix::bench
