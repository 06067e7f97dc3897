// Thumbnail benchmark: prints figures, asserts nothing. See README.md.

#include "album/service_album.h"
#include "album/thumbnail_encoder.h"
#include "database/my_database.h"
#include "jpeg_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ombrix;

namespace {

constexpr int kRounds = 7;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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

double ourMilliseconds(const QString &source, const QString &target)
{
    const ThumbnailEncoder encoder;
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    encoder.writeThumbnail(source, target);
    return double(timer.nsecsElapsed()) / 1e6;
}

double pipelineMilliseconds(const QString &source, const QString &target)
{
    QProcess shell;
    QElapsedTimer timer;
    timer.start();
    shell.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("djpeg \"$0\" | cjpeg -quality 30 -baseline > \"$1\""), source, target});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
        qFatal("djpeg | cjpeg failed: %s", shell.readAllStandardError().constData());
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Burst {
    double wallMs = 0;
    double utilisation = 0; // process CPU time / (wall x cores)
};

// Four different photos asked for at once through the service, as four
// requests of the phone would.
Burst fourAtOnce(AlbumService &albums, const QString &thumbnails)
{
    QDir(thumbnails).removeRecursively();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    int pending = 4;
    std::vector<QCoro::Task<>> requests;
    for (int i = 0; i < 4; ++i) {
        requests.push_back([](AlbumService &service, QString id, int &left) -> QCoro::Task<> {
            if (!co_await service.getThumbnailPathByAssetId(id))
                qFatal("no thumbnail for %s", qPrintable(id));
            --left;
        }(albums, QStringLiteral("photo-%1").arg(i), pending));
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
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (context.category && qstrcmp(context.category, "ombrix") == 0 && type == QtDebugMsg)
            return;
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QCoreApplication app(argc, argv);
    QTemporaryDir documents;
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
    std::vector<double> ours, pipeline;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(ourMilliseconds(photos[0], thumbnails + QStringLiteral("ours.jpg")));
        pipeline.push_back(pipelineMilliseconds(photos[0], thumbnails + QStringLiteral("pipeline.jpg")));
    }
    const double oursMs = median(ours), pipelineMs = median(pipeline);
    std::printf(
        "one photo:   ours %7.1f ms (%.0f kB)   djpeg|cjpeg -quality 30 -baseline %7.1f ms (%.0f kB)   ratio %.2f\n",
        oursMs, double(QFileInfo(thumbnails + QStringLiteral("ours.jpg")).size()) / 1e3, pipelineMs,
        double(QFileInfo(thumbnails + QStringLiteral("pipeline.jpg")).size()) / 1e3, oursMs / pipelineMs);

    database::MyDataBase database(documents.path() + QStringLiteral("/store"));
    AlbumService albums(database, {backup, thumbnails});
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
    std::vector<double> walls, utilisations;
    for (int round = 0; round < kRounds; ++round) {
        const Burst burst = fourAtOnce(albums, thumbnails);
        walls.push_back(burst.wallMs);
        utilisations.push_back(burst.utilisation);
    }
    std::printf("four photos at once: wall %7.1f ms (%.1f ms per photo)   CPU utilisation %.0f %% of %d cores\n",
                median(walls), median(walls) / 4, median(utilisations) * 100,
                QThreadPool::globalInstance()->maxThreadCount());
    return 0;
}
