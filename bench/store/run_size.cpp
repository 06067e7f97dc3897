#include "run_size.h"
#include "../bench_common.h"

#include "core/album/album_catalogue.h"
#include "core/album/stored_files.h"
#include "core/api/api_albums_name_count_cover_id.h"
#include "core/api/api_asset_id_list.h"
#include "core/api/api_asset_info.h"
#include "core/api/api_placeholder.h"
#include "core/api/http_server.h"
#include "core/database/my_database.h"
#include "loopback_client.h"
#include "process_memory.h"
#include "sqlite_shell.h"
#include "store_filler.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ombrix::bench {
namespace {

constexpr const char *kSummarySql = R"sql(
SELECT g.albumName, g.count,
       (SELECT c.assetId FROM Asset c WHERE c.albumName IS g.albumName AND c.assetId IS NOT NULL
         ORDER BY c.id LIMIT 1)
  FROM (SELECT albumName, COUNT(*) AS count, MIN(id) AS firstId FROM Asset GROUP BY albumName) g
 ORDER BY g.firstId;
)sql";
// The rows of the all-albums list: each id once, at its first record, with that record's path.
constexpr const char *kAllIdsSql =
    "SELECT assetId, ifnull(savedPath, ''), MIN(id) AS f FROM Asset WHERE assetId > '' GROUP BY assetId ORDER BY f;\n";

QByteArray albumSql(const QString &album)
{
    return "SELECT assetId, ifnull(savedPath, '') FROM Asset WHERE albumName = " + sqlLiteral(album)
           + " AND assetId > '' ORDER BY id;\n";
}

QByteArray assetSql(const QString &assetId)
{
    return "SELECT title, albumName, createdTime, modifiedTime FROM Asset WHERE assetId = " + sqlLiteral(assetId)
           + " ORDER BY id LIMIT 1;\n";
}

QByteArray albumJson(const QString &album, bool all = false)
{
    nlohmann::ordered_json json{{"albumName", album.toStdString()}, {"page", 0}};
    if (all)
        json["isAll"] = true;
    return QByteArray::fromStdString(json.dump());
}

QByteArray assetJson(const QString &assetId)
{
    return QByteArray::fromStdString(nlohmann::ordered_json{{"id", assetId.toStdString()}}.dump());
}

using ombrix::bench::median;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Elements of "assetIdList" in an answer (ids hold no quote).
qsizetype listedIds(const QByteArray &answer)
{
    const qsizetype start = answer.indexOf("\"assetIdList\":[");
    const qsizetype end = answer.indexOf("],\"savedPathList\"");
    return start < 0 || end < 0 ? -1 : answer.mid(start, end - start).count('"') / 2 - 1;
}

// CPU time, user and system, of this process or of its waited-for children.
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + double(usage.ru_utime.tv_usec) +
            double(usage.ru_stime.tv_usec)) /
           1e3;
}

void row(const char *route, double http, double direct, double shellRun, double shellNet)
{
    std::printf("  %-32s %9.3f %9.3f %10.3f %10.3f %7.2f %7.2f\n", route, http, direct, shellRun, shellNet,
                http / shellRun, http / shellNet);
}

ApiHandlers catalogueHandlers(AlbumCatalogue &service, StoredFiles &files)
{
    ApiHandlers handlers;
    for (auto *route : {&handlers.ping, &handlers.connect, &handlers.upload, &handlers.file,
                        &handlers.thumbnailFile, &handlers.post})
        *route = std::make_unique<PlaceholderApi>();
    handlers.assetIdList = std::make_unique<AssetIdListApi>(service);
    handlers.assetInfo = std::make_unique<AssetInfoApi>(files);
    handlers.albumsNameCountCoverId = std::make_unique<AlbumsNameCountCoverIdApi>(service);
    return handlers;
}

// The client side, on a thread of its own.
struct HttpFigures {
    double summary = 0, probeAlbum = 0, largeAlbum = 0, all = 0, allWait = 0, asset = 0;
    double allCpu = 0;                  // CPU of the whole process (server and client) per request
    double pairFirst = 0, pairLast = 0; // two all-albums lists asked for at once
    long allPeakKiB = 0, pairPeakKiB = 0;
    qsizetype albums = 0, probeIds = 0, allIds = 0, allBytes = 0;
};

HttpFigures measureHttp(quint16 port, const FilledStore &store)
{
    LoopbackClient client(port);
    HttpFigures figures;
    QElapsedTimer timer;

    figures.albums = QByteArray(client.post("/assetInfos", {})).count("\"coverId\"");
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        timer.start();
        client.post("/assetInfos", {});
        runs.push_back(msSince(timer));
    }
    figures.summary = median(runs);

    // Per-request figures are medians: the machine is shared, and a single
    // slow request says more about the neighbours than about the route.
    const auto each = [&](const QByteArray &path, const std::vector<QByteArray> &bodies) {
        std::vector<double> times;
        for (const QByteArray &body : bodies) {
            timer.start();
            client.post(path, body);
            times.push_back(msSince(timer));
        }
        return median(times);
    };
    std::vector<QByteArray> probeBodies, largeBodies, assetBodies;
    for (const QString &album : store.probeAlbums)
        probeBodies.push_back(albumJson(album));
    for (int i = 0; i < 20; ++i)
        largeBodies.push_back(albumJson(store.largeAlbum));
    for (const QString &assetId : store.assetIds)
        assetBodies.push_back(assetJson(assetId));

    figures.probeIds = listedIds(client.post("/assetIdList", albumJson(store.probeAlbums.first())));
    figures.probeAlbum = each("/assetIdList", probeBodies);
    client.post("/assetIdList", albumJson(store.largeAlbum));
    figures.largeAlbum = each("/assetIdList", largeBodies);

    // The all-albums list is read and dropped as it arrives, so that the
    // peak RSS is the server's own (the client runs in the same process).
    const QByteArray allBody = albumJson(QStringLiteral("Album 0001"), true);
    figures.allBytes = client.postDiscarding("/assetIdList", allBody);
    runs.clear();
    std::vector<double> waits;
    const double cpuBefore = cpuMs(RUSAGE_SELF);
    for (int i = 0; i < 5; ++i) {
        timer.start();
        client.postDiscarding("/assetIdList", allBody);
        runs.push_back(msSince(timer));
        waits.push_back(client.lastWaitMs());
    }
    figures.allCpu = (cpuMs(RUSAGE_SELF) - cpuBefore) / 5;
    figures.all = median(runs);
    figures.allWait = median(waits);
    figures.allPeakKiB = peakRssKiB();

    // Two phones asking at once, each on its own connection.
    resetPeakRss();
    std::vector<double> pairs[2];
    for (int round = 0; round < 3; ++round) {
        double lasts[2] = {0, 0};
        QElapsedTimer both;
        both.start();
        auto other = QtConcurrent::run([&] {
            LoopbackClient second(port);
            second.postDiscarding("/assetIdList", allBody);
            lasts[1] = msSince(both);
        });
        client.postDiscarding("/assetIdList", allBody);
        lasts[0] = msSince(both);
        other.waitForFinished();
        pairs[0].push_back(std::min(lasts[0], lasts[1]));
        pairs[1].push_back(std::max(lasts[0], lasts[1]));
    }
    figures.pairFirst = median(pairs[0]);
    figures.pairLast = median(pairs[1]);
    figures.pairPeakKiB = peakRssKiB();

    figures.allIds = listedIds(client.post("/assetIdList", allBody));

    client.post("/assetInfo", assetJson(store.assetIds.first()));
    figures.asset = each("/assetInfo", assetBodies);
    return figures;
}

// The same requests straight into the handlers on the main loop, without
// the transport: what the store and the handlers cost on their own.
struct DirectRequest {
    http::RouteHandler *handler;
    QByteArray json;
};

QCoro::Task<double> timeDirect(std::vector<DirectRequest> requests)
{
    QElapsedTimer timer;
    std::vector<double> times;
    for (const auto &request : requests) {
        timer.start();
        http::HttpRequest message;
        message.method = "POST";
        if (!request.json.isEmpty()) {
            http::RequestPayload payload;
            payload.values = nlohmann::ordered_json::parse(request.json.toStdString());
            message.payload = std::move(payload);
        }
        const http::HttpResponse response = co_await request.handler->build(std::move(message));
        if (response.bytes.startsWith("{\"result\""))
            co_return -1.0; // an error answer: the figures would mean nothing
        times.push_back(msSince(timer));
    }
    co_return median(times);
}

} // namespace

int runSize(qint64 records)
{
    QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    const FilledStore store = fillStore(dir.path(), records);
    std::printf("%lld assets across %d albums: filled in %.1f s, file %.1f MiB\n", static_cast<long long>(records),
                kAlbums, msSince(timer) / 1000, double(QFileInfo(store.filePath).size()) / (1 << 20));
    std::fflush(stdout);

    // The sqlite3 shell: one run per request, and the same requests batched
    // in one run less the shell's own start (open, schema, exit).
    const auto shell = [&](const QByteArray &script, int repeats) {
        std::vector<double> runs;
        runSqliteShell(store.filePath, script); // warm the page cache
        for (int i = 0; i < repeats; ++i)
            runs.push_back(runSqliteShell(store.filePath, script));
        return median(runs);
    };
    const auto batched = [&](const QByteArray &batch, int requests, double start) {
        return (shell(batch, 3) - start) / double(requests);
    };
    const double start = shell("SELECT 1;\n", 5);
    QByteArray probeBatch, largeBatch, assetBatch;
    for (const QString &album : store.probeAlbums)
        probeBatch += albumSql(album);
    for (int i = 0; i < 10; ++i)
        largeBatch += albumSql(store.largeAlbum);
    for (const QString &assetId : store.assetIds)
        assetBatch += assetSql(assetId);
    struct Sql {
        double run, net;
    };
    const Sql summarySql{shell(kSummarySql, 5), 0};
    const Sql allSql{shell(kAllIdsSql, 3), 0};
    const Sql probeSql{shell(albumSql(store.probeAlbums.first()), 5), batched(probeBatch, kProbeAlbums, start)};
    const Sql largeSql{shell(albumSql(store.largeAlbum), 5), batched(largeBatch, 10, start)};
    const Sql assetSqlTimes{shell(assetSql(store.assetIds.first()), 5),
                            batched(assetBatch, int(store.assetIds.size()), start)};
    const double scanSql = shell("SELECT assetId, savedPath FROM Asset ORDER BY id;\n", 3);
    const double scanCpuBefore = cpuMs(RUSAGE_CHILDREN);
    for (int i = 0; i < 3; ++i)
        runSqliteShell(store.filePath, "SELECT assetId, savedPath FROM Asset ORDER BY id;\n");
    const double scanCpu = (cpuMs(RUSAGE_CHILDREN) - scanCpuBefore) / 3;

    const long fillPeak = peakRssKiB();
    // What the filler freed goes back to the system, so the serving figures
    // start from the server's own memory.
    malloc_trim(0);
    resetPeakRss();
    const long servingStart = currentRssKiB();
    database::MyDataBase db(dir.path());
    AlbumCatalogue service(db);
    StoredFiles files(db);
    HttpServerConfig config;
    config.port = 0;
    config.backupFolder = dir.path();
    HttpServer server([]() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("127.0.0.1")}; },
                      [&service, &files] { return catalogueHandlers(service, files); }, config);
    QCoro::waitFor(server.startServer());
    if (!server.isServing()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const quint16 port = server.port();
    // QCoro's waitFor never returns if the awaited work throws: the client
    // reports its failure as a value instead.
    std::string clientError;
    const auto client = QtConcurrent::run([&] {
        try {
            return measureHttp(port, store);
        } catch (const std::exception &e) {
            clientError = e.what();
            return HttpFigures{};
        }
    });
    const HttpFigures http = QCoro::waitFor(qCoro(client).waitForFinished());
    if (!clientError.empty()) {
        std::fprintf(stderr, "HTTP client failed: %s\n", clientError.c_str());
        return 1;
    }

    AlbumsNameCountCoverIdApi albumsApi(service);
    AssetIdListApi idListApi(service);
    AssetInfoApi infoApi(files);
    const auto direct = [](std::vector<DirectRequest> requests) {
        return QCoro::waitFor(timeDirect(std::move(requests)));
    };
    std::vector<DirectRequest> probes, larges, assets;
    for (const QString &album : store.probeAlbums)
        probes.push_back({&idListApi, albumJson(album)});
    for (int i = 0; i < 20; ++i)
        larges.push_back({&idListApi, albumJson(store.largeAlbum)});
    for (const QString &assetId : store.assetIds)
        assets.push_back({&infoApi, assetJson(assetId)});
    const double summaryDirect = direct({{&albumsApi, {}}, {&albumsApi, {}}, {&albumsApi, {}}});
    const double allDirect = direct({{&idListApi, albumJson(QStringLiteral("Album 0001"), true)}});
    const double probeDirect = direct(probes);
    const double largeDirect = direct(larges);
    const double assetDirect = direct(assets);

    std::printf("  times in ms; shell start (open, exit) %.2f ms\n", start);
    std::printf("  %-32s %9s %9s %10s %10s %7s %7s\n", "route", "HTTP", "handler", "shell run", "shell net",
                "x run", "x net");
    row("/assetInfos (album summary)", http.summary, summaryDirect, summarySql.run, summarySql.run - start);
    row("/assetIdList, probe album", http.probeAlbum, probeDirect, probeSql.run, probeSql.net);
    row("/assetIdList, ordinary album", http.largeAlbum, largeDirect, largeSql.run, largeSql.net);
    row("/assetIdList, isAll", http.all, allDirect, allSql.run, allSql.run - start);
    row("/assetInfo", http.asset, assetDirect, assetSqlTimes.run, assetSqlTimes.net);
    std::printf("  isAll: first byte after %.1f ms, last after %.1f ms (median of 5), %.1f MiB; peak RSS %.1f MiB\n",
                http.allWait, http.all, double(http.allBytes) / (1 << 20), double(http.allPeakKiB) / 1024);
    std::printf("  isAll, two at once on two connections: first done after %.1f ms, second after %.1f ms;"
                " peak RSS %.1f MiB\n",
                http.pairFirst, http.pairLast, double(http.pairPeakKiB) / 1024);
    std::printf("  plain id-order scan of assetId, savedPath in the shell: %.2f ms, CPU %.1f ms;"
                " isAll CPU per request (server and client) %.1f ms: x%.2f wall, x%.2f CPU\n",
                scanSql, scanCpu, http.allCpu, http.all / scanSql, http.allCpu / scanCpu);
    std::printf("  isAll last byte against the shell's plain scan of the same rows, this run: x%.2f (target x1.5)\n",
                http.all / scanSql);
    std::printf("  answers: %lld albums, %lld ids in a probe album, %lld ids in the all-albums list\n",
                static_cast<long long>(http.albums), static_cast<long long>(http.probeIds),
                static_cast<long long>(http.allIds));
    std::printf("  RSS when the server starts: %.1f MiB\n", double(servingStart) / 1024);
    std::printf("  peak RSS: %.1f MiB while filling (generator included), %.1f MiB while serving"
                " (the whole run, the client holding one whole isAll answer for the count)\n",
                double(fillPeak) / 1024, double(peakRssKiB()) / 1024);
    std::printf(
        "RESULT %lld summary %.3f probe %.3f large %.3f all %.3f allFirst %.3f allCpu %.1f allRssMiB %.1f asset %.4f"
        " allVsScan %.3f\n",
        static_cast<long long>(records), http.summary, http.probeAlbum, http.largeAlbum, http.all, http.allWait,
        http.allCpu, double(http.allPeakKiB) / 1024, http.asset, http.all / scanSql);
    std::fflush(stdout);
    return 0;
}

} // namespace ombrix::bench
