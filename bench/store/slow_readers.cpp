// One album's id list asked for by many connections that read it slowly, and
// uploads committed meanwhile: the memory the server holds per slow reader,
// and how long a commit waits, against the same figures on an idle server
// measured in the same run.

#include "../bench_common.h"
#include "process_memory.h"

#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "core/api/api_albums_name_count_cover_id.h"
#include "core/api/api_asset_id_list.h"
#include "core/api/api_asset_info.h"
#include "core/api/api_placeholder.h"
#include "core/api/http_server.h"
#include "core/database/my_database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QDir>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace ombrix;

namespace {

// The JSON body in main spells this name out again, so the two must change together or the readers
// ask for a different album than the one filled.
const QString kAlbum = QStringLiteral("Camera");

double mib(long kib)
{
    return double(kib) / 1024;
}

using ombrix::bench::median;

// `records` photos of one album, shaped like a phone's (an id of about 44
// characters, a path of about 80), in one transaction: the program's insert
// path syncs each record, which would take minutes here.
QString fillStore(const QString &folder, qint64 records)
{
    QString path;
    {
        // Opened only to create the file and its tables. The inner scope closes it before the
        // direct SQLite connection below starts its bulk insert.
        database::MyDataBase db(folder);
        QCoro::waitFor(db.database());
        path = db.filePath();
    }
    SQLite::Database file(path.toStdString(), SQLite::OPEN_READWRITE);
    // Skips the waits for the disk. A crash could damage the file, which costs nothing for a store
    // in a temporary folder.
    file.exec("PRAGMA synchronous = OFF");
    SQLite::Transaction transaction(file);
    SQLite::Statement insert(file, "INSERT INTO Asset (savedPath, assetId, title, albumName, mimeType) "
                                   "VALUES (?1, ?2, ?3, ?4, 'image/jpeg')");
    for (qint64 i = 0; i < records; ++i) {
        const QString name = QStringLiteral("IMG_20261214_%1.jpg").arg(i, 7, 10, QLatin1Char('0'));
        insert.bind(1, (QStringLiteral("/home/user/Documents/Ombrix Desktop/2026/12/") + name).toStdString());
        // The multiplier scatters the first group so that neighbouring ids do not sort together,
        // while the last group is the plain counter and keeps each id distinct. For i = 1 the
        // result is 9E3779B1-4B1C-4A2D-9E3F-000000000001/L0/001.
        insert.bind(2, QStringLiteral("%1-4B1C-4A2D-9E3F-%2/L0/001")
                           .arg(i * 2654435761 % 0xFFFFFFFF, 8, 16, QLatin1Char('0'))
                           .arg(i, 12, 16, QLatin1Char('0'))
                           .toUpper()
                           .toStdString());
        insert.bind(3, name.toStdString());
        insert.bind(4, kAlbum.toStdString());
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    // Folds any write-ahead log into the main file and cuts it to zero, so that the server's first
    // reads do not have to go through a log holding the whole fill.
    file.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return path;
}

ApiHandlers catalogueHandlers(AlbumCatalogue &service, StoredFiles &files, const QString &answerFolder)
{
    ApiHandlers handlers;
    for (auto *route :
         {&handlers.ping, &handlers.connect, &handlers.upload, &handlers.file, &handlers.thumbnailFile, &handlers.post})
        *route = std::make_unique<PlaceholderApi>();
    handlers.assetIdList = std::make_unique<AssetIdListApi>(service, answerFolder);
    handlers.assetInfo = std::make_unique<AssetInfoApi>(files);
    handlers.albumsNameCountCoverId = std::make_unique<AlbumsNameCountCoverIdApi>(service);
    return handlers;
}

// Connections that each ask for the album's list and then read it at
// `bytesPerSecond`, with a small receive buffer so that the kernel does not
// take the answer off the server's hands; on a thread of their own.
struct SlowReaders {
    int connections = 0;
    int bytesPerSecond = 0;
    // Set by the reader thread once the requests are out, and polled by main. It says nothing
    // about the two vectors, which are still to be sized at that moment.
    std::atomic<bool> sent = false;
    std::atomic<bool> stop = false;
    // One entry per connection that managed to ask, counted from the moment all had asked; -1
    // means no byte arrived. Neither vector has a lock, so main may read them only after joining
    // the thread.
    std::vector<double> firstByteMs;
    std::vector<qint64> read;

    // `request(i)`: what connection i asks.
    void run(quint16 port, const std::function<QByteArray(int)> &request)
    {
        std::vector<int> sockets;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < connections; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int small = 16 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                ::send(fd, request(i).constData(), size_t(request(i).size()), MSG_NOSIGNAL) != request(i).size()) {
                std::fprintf(stderr, "a slow reader could not ask\n");
                ::close(fd);
                continue;
            }
            sockets.push_back(fd);
        }
        const double start = double(clock.nsecsElapsed()) / 1e6;
        sent = true;
        firstByteMs.assign(sockets.size(), -1);
        read.assign(sockets.size(), 0);
        // A quarter of a second's share at a time, from every connection.
        const int tick = 250;
        const qint64 share = qint64(bytesPerSecond) * tick / 1000;
        std::vector<char> buffer(64 * 1024);
        while (!stop) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(tick);
            for (size_t i = 0; i < sockets.size(); ++i) {
                for (qint64 left = share; left > 0;) {
                    const ssize_t got = ::recv(sockets[i], buffer.data(),
                                               size_t(std::min<qint64>(left, qint64(buffer.size()))), MSG_DONTWAIT);
                    if (got <= 0)
                        break;
                    if (firstByteMs[i] < 0)
                        firstByteMs[i] = double(clock.nsecsElapsed()) / 1e6 - start;
                    read[i] += got;
                    left -= got;
                }
            }
            std::this_thread::sleep_until(next);
        }
        for (const int fd : sockets)
            ::close(fd);
    }
};

QCoro::Task<double> timeCommit(database::Store &store, int n)
{
    database::Asset asset;
    asset.assetId = QStringLiteral("upload-%1").arg(n);
    asset.albumName = kAlbum;
    asset.savedPath = QStringLiteral("/home/user/Documents/Ombrix Desktop/upload-%1.jpg").arg(n);
    QElapsedTimer timer;
    // Started after the record is built, so that only the insert is timed.
    timer.start();
    co_await store.assets().insert(std::move(asset));
    co_return double(timer.nsecsElapsed()) / 1e6;
}

// What the files without a name that this process holds open take on disk:
// the lists being sent.
qint64 unnamedFileBytes()
{
    qint64 total = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat status {};
        if (::fstat(name.toInt(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0)
            total += qint64(status.st_blocks) * 512;
    }
    return total;
}

// `count` commits, one every `every`, each timed from its start to its end.
QCoro::Task<std::vector<double>> timeCommits(database::Store &store, int first, int count,
                                             std::chrono::milliseconds every)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        // The pause comes before each commit, so 40 commits at 150 ms keep the readers connected
        // for at least 6 seconds.
        co_await QCoro::sleepFor(every);
        // `first` keeps the two series apart: the idle one writes upload-0 to upload-14, the busy
        // one upload-100 to upload-139.
        times.push_back(co_await timeCommit(store, first + i));
    }
    co_return times;
}

} // namespace

int main(int argc, char **argv)
{
    bench::silenceProgramLog();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 records = args.size() > 1 ? args[1].toLongLong() : 60'000;
    const int connections = args.size() > 2 ? args[2].toInt() : 56;
    const int bytesPerSecond = args.size() > 3 ? args[3].toInt() : 24 * 1024;
    // "distinct": each slow reader asks for the all-albums list with a name
    // of its own to echo, so no two can share a list.
    const bool distinct = args.size() > 4 && args[4] == QStringLiteral("distinct");
    std::printf("load average at the start: %s\n", bench::loadAverage().constData());

    QTemporaryDir dir;
    const QString file = fillStore(dir.path(), records);
    malloc_trim(0);

    database::MyDataBase db(dir.path());
    AlbumCatalogue service(db);
    StoredFiles files(db);
    HttpServerConfig config;
    config.port = 0;
    config.backupFolder = dir.path();
    HttpServer server([]() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("127.0.0.1")}; },
                      [&service, &files, answers = dir.filePath(QStringLiteral("answers"))] {
                          return catalogueHandlers(service, files, answers);
                      },
                      config);
    QCoro::waitFor(server.startServer());
    if (!server.isServing()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    database::Store &store = *QCoro::waitFor(db.database());

    const auto request = [distinct](int i) {
        const QByteArray body = distinct && i >= 0
                                    ? "{\"albumName\":\"reader " + QByteArray::number(i) + "\",\"isAll\":true}"
                                    : QByteArray("{\"albumName\":\"Camera\",\"page\":0}");
        return "POST /assetIdList HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };

    // Baselines: one reader that reads as fast as it can (the answer's size),
    // and commits on the idle server.
    SlowReaders one;
    one.connections = 1;
    one.bytesPerSecond = 64 << 20;
    std::thread fast([&] { one.run(server.port(), [&request](int) { return request(-1); }); });
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(50)));
    one.stop = true;
    fast.join();
    const std::vector<double> idle = QCoro::waitFor(timeCommits(store, 0, 15, std::chrono::milliseconds(100)));

    malloc_trim(0);
    bench::resetPeakRss();
    const long before = bench::currentRssKiB();

    SlowReaders slow;
    slow.connections = connections;
    slow.bytesPerSecond = bytesPerSecond;
    QElapsedTimer held;
    held.start();
    std::thread readers([&] { slow.run(server.port(), request); });
    while (!slow.sent)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(5)));
    // Uploads while every reader holds its list: the first right away, while
    // the lists are still being read from the store.
    qint64 peakDisk = 0;
    QTimer diskSampler;
    QObject::connect(&diskSampler, &QTimer::timeout,
                     [&peakDisk] { peakDisk = std::max(peakDisk, unnamedFileBytes()); });
    diskSampler.start(50);
    const std::vector<double> busy = QCoro::waitFor(timeCommits(store, 100, 40, std::chrono::milliseconds(150)));
    diskSampler.stop();
    peakDisk = std::max(peakDisk, unnamedFileBytes());
    const long during = bench::currentRssKiB();
    const double heldSeconds = double(held.elapsed()) / 1000;
    slow.stop = true;
    readers.join();
    const long peak = bench::peakRssKiB();

    const qint64 answer = one.read.empty() ? 0 : one.read.front();
    qint64 slowRead = 0;
    for (const qint64 bytes : slow.read)
        slowRead += bytes;
    std::vector<double> firsts;
    for (const double ms : slow.firstByteMs)
        if (ms >= 0)
            firsts.push_back(ms);
    const double idleCommit = median(idle);
    const double busyCommit = median(busy);
    const double worstBusy = busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end());

    std::printf("%lld assets in one album; the album's answer is %.2f MiB on the wire (read in 3 s by one fast"
                " reader)\n",
                static_cast<long long>(records), double(answer) / (1 << 20));
    std::printf("%d connections reading it at %d KiB/s each for %.1f s: %d got their first bytes (median after "
                "%.0f ms), %.2f MiB read in all\n",
                connections, bytesPerSecond / 1024, heldSeconds, int(firsts.size()), median(firsts),
                double(slowRead) / (1 << 20));
    std::printf("RSS: %.1f MiB before, %.1f MiB with the readers held, peak %.1f MiB: %.2f MiB per slow reader;"
                " the lists whole would be %.1f MiB (x%.3f of that held)\n",
                mib(before), mib(during), mib(peak), mib(peak - before) / connections,
                double(answer) * connections / (1 << 20),
                answer > 0 ? double(peak - before) * 1024 / (double(answer) * connections) : 0.0);
    std::printf("list files in the cache folder: peak %.1f MiB on disk while held, against %.1f MiB were every"
                " reader's list kept (x%.3f)%s\n",
                double(peakDisk) / (1 << 20), double(answer) * connections / (1 << 20),
                answer > 0 ? double(peakDisk) / (double(answer) * connections) : 0.0,
                distinct ? " (each reader a list of its own)" : "");
    std::printf("commit (one upload's record): idle median %.2f ms; with the readers median %.2f ms, worst %.2f ms"
                " (x%.2f median)\n",
                idleCommit, busyCommit, worstBusy, idleCommit > 0 ? busyCommit / idleCommit : 0.0);
    std::printf("load average at the end: %s\n", bench::loadAverage().constData());
    Q_UNUSED(file);
    // The readers are gone; their lists are dropped as the server notices.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(500)));
    return 0;
}
