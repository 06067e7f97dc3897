// An upload while a phone asks for a screenful of thumbnails: the answer time
// of a 3 MB photo sent to "/upload" just after 200 requests for thumbnails
// that are not made yet (each one a re-encode of a 12-megapixel JPEG on the
// image pool), against the same upload to the same server with nothing else
// running. Quiet and busy rounds alternate. Everything runs in one process,
// the routes behind the real transport on 127.0.0.1, the clients on plain
// threads (never on the pools the server uses).
//
//   bench_upload_contention [ROUNDS]      (default 7)
//
// The folder is made in $OMBRIX_BENCH_DIR, else in the temporary folder.

#include "../raw_socket.h"
#include "../bench_common.h"
#include "core/album/stored_files.h"
#include "core/album/thumbnail_service.h"
#include "core/api/api_thumbnail.h"
#include "core/api/api_upload.h"
#include "core/database/my_database.h"
#include "core/http/http_transport.h"
#include "jpeg_fixture.h"
#include "upload_form.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ombrix;

using ombrix::bench::connectTo;
using ombrix::bench::sendAll;

namespace {

constexpr int kBurst = 200;
// Where the server re-encodes thumbnails.
QThreadPool *imagePool = nullptr;

using ombrix::bench::median;

// Reads one answer of a connection the server closes after it; its status line.
QByteArray readAnswer(int fd, QByteArray *body = nullptr)
{
    QByteArray answer;
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, n);
    if (body)
        *body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return answer.left(answer.indexOf('\r'));
}

QCoro::Task<> storeSources(database::MyDataBase &db, QStringList paths)
{
    database::Store *store = co_await db.database();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        database::Asset asset;
        asset.assetId = QStringLiteral("t%1").arg(i);
        asset.albumName = QStringLiteral("Camera");
        asset.savedPath = paths[i];
        co_await store->assets().insert(std::move(asset));
    }
}

struct Round {
    double uploadMs = 0;
    double burstMs = 0;       // busy rounds: until the last thumbnail arrived
    double globalQueueMs = 0; // busy rounds: how long a job queued on the image pool waited
};

Round oneRound(quint16 port, const QString &thumbnails, const QByteArray &photo, int number, bool busy)
{
    QDir(thumbnails).removeRecursively();
    QDir().mkpath(thumbnails);
    Round round;
    QElapsedTimer burst;
    std::vector<int> requests;
    if (busy) {
        burst.start();
        for (int i = 0; i < kBurst; ++i) {
            const int fd = connectTo(port);
            sendAll(fd, "GET /getThumbnailFile?id=t" + QByteArray::number(i) +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            requests.push_back(fd);
        }
        // Until the server has read them and the image pool is full.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const QByteArray name = "UP_" + QByteArray::number(number) + ".JPG";
    test::UploadForm form = test::UploadForm()
                                .text("assetId", "up-" + QByteArray::number(number))
                                .text("title", name)
                                .text("albumName", "Camera")
                                .text("mimeType", "image/jpeg")
                                .text("createdTime", "1700000000000")
                                .text("modifiedTime", "1700000001000")
                                .file("; filename=\"" + name + "\"", photo);
    const QByteArray request = form.request();
    // What the upload would wait for if it were placed on the image pool: a
    // job queued there as the upload is sent, timed until it starts.
    QElapsedTimer queued;
    queued.start();
    std::atomic<qint64> queueNs = -1;
    if (busy)
        imagePool->start([&queued, &queueNs] { queueNs = queued.nsecsElapsed(); });
    const int upload = connectTo(port);
    QElapsedTimer timer;
    timer.start();
    sendAll(upload, request);
    QByteArray body;
    const QByteArray status = readAnswer(upload, &body);
    round.uploadMs = double(timer.nsecsElapsed()) / 1e6;
    ::close(upload);
    if (!status.contains(" 200") || !body.contains("\"success\""))
        throw std::runtime_error("the upload failed: " + status.toStdString() + " " + body.toStdString());
    for (const int fd : requests) {
        const QByteArray thumbnail = readAnswer(fd);
        ::close(fd);
        if (!thumbnail.contains(" 200"))
            throw std::runtime_error("a thumbnail request failed: " + thumbnail.toStdString());
    }
    if (busy) {
        round.burstMs = double(burst.nsecsElapsed()) / 1e6;
        imagePool->waitForDone();
        round.globalQueueMs = double(queueNs.load()) / 1e6;
    }
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    ombrix::bench::silenceProgramLog();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QByteArray where = qgetenv("OMBRIX_BENCH_DIR");
    QTemporaryDir root(where.isEmpty() ? QDir::tempPath() + QStringLiteral("/ombrix-contention-XXXXXX")
                                       : QString::fromLocal8Bit(where) + QStringLiteral("/ombrix-contention-XXXXXX"));
    const QString backup = root.path() + QStringLiteral("/backup");
    const QString thumbnails = root.path() + QStringLiteral("/thumbnails/");
    QDir().mkpath(backup);

    // One 12-megapixel photo under 200 names (hard links: no disk to fill),
    // each with its own record, so each thumbnail is made on its own.
    const QByteArray source = test::makeJpeg(4000, 3000, TJSAMP_420, 92, test::exifWithOrientation(1), 7);
    const QString first = backup + QStringLiteral("/IMG_0000.JPG");
    {
        QFile file(first);
        if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size())
            qFatal("cannot write the source photo");
    }
    QStringList sources{first};
    for (int i = 1; i < kBurst; ++i) {
        const QString path = backup + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0)
            qFatal("cannot link %s", qPrintable(path));
        sources << path;
    }
    database::MyDataBase db(root.path() + QStringLiteral("/store"));
    QCoro::waitFor(storeSources(db, sources));

    StoredFiles files(db, {backup});
    ThumbnailService thumbnailService(files, thumbnails);
    imagePool = &thumbnailService.encoderPool();
    UploadApi upload(backup, db);
    ThumbnailFileApi thumbnail(thumbnailService);
    http::Router router;
    router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                http::fixedFolder(backup)});
    router.add({QStringLiteral("/getThumbnailFile"), http::MethodRule::GetOnly, &thumbnail, {}});
    // Each thumbnail request on a connection of its own, all from 127.0.0.1:
    // room for them all, or the per-address cap would turn most away.
    http::TransportLimits limits;
    limits.maxConnections = 4 * kBurst;
    limits.reservedForTrusted = 0;
    limits.maxPerTrustedAddress = 2 * kBurst;
    http::HttpTransport transport(router, limits);
    QString error;
    if (!transport.listen(QHostAddress::LocalHost, 0, &error))
        qFatal("listen: %s", qPrintable(error));

    QByteArray photo = ombrix::bench::randomBytes(3000000, 3);

    std::printf("load average at the start: %s\n", ombrix::bench::loadAverage().constData());
    std::printf("a 3 MB upload, alone and just after %d requests for thumbnails of a 12 MP JPEG; %d rounds each;\n"
                "image pool: %d threads, placement pool: %d threads\n",
                kBurst, rounds, imagePool->maxThreadCount(),
                upload.placementPool().maxThreadCount());
    std::fflush(stdout);
    std::vector<double> quiet, busy, bursts, queueWaits;
    std::string failure;
    std::thread client([&] {
        try {
            oneRound(transport.port(), thumbnails, photo, 0, false); // warm-up
            for (int r = 0; r < rounds; ++r) {
                // The order alternates, so neither kind always follows the other.
                for (const bool withBurst : {r % 2 == 0, r % 2 != 0}) {
                    const Round round =
                        oneRound(transport.port(), thumbnails, photo, 1 + 2 * r + int(withBurst), withBurst);
                    (withBurst ? busy : quiet).push_back(round.uploadMs);
                    if (withBurst) {
                        bursts.push_back(round.burstMs);
                        queueWaits.push_back(round.globalQueueMs);
                    }
                }
            }
        } catch (const std::exception &e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    if (!failure.empty()) {
        std::fprintf(stderr, "bench_upload_contention: %s\n", failure.c_str());
        return 1;
    }
    const auto shown = [](const std::vector<double> &values) {
        QByteArray text;
        for (const double v : values)
            text += ' ' + QByteArray::number(v, 'f', 1);
        return text;
    };
    std::printf("  upload alone:              median %7.1f ms  runs (ms):%s\n", median(quiet),
                shown(quiet).constData());
    std::printf("  upload beside %d thumbnails: median %7.1f ms  runs (ms):%s\n", kBurst, median(busy),
                shown(busy).constData());
    std::printf("  the %d thumbnails took a median %.0f ms; a job queued on the image pool with the upload"
                " waited a median %.0f ms before it ran (what placing on that pool would add)\n",
                kBurst, median(bursts), median(queueWaits));
    const double ratio = median(busy) / median(quiet);
    std::printf("  busy/alone: %.2fx (target <= 1.2x: %s)\n", ratio, ratio <= 1.2 ? "met" : "MISSED");
    std::printf("load average at the end: %s\n", ombrix::bench::loadAverage().constData());
    return 0;
}
