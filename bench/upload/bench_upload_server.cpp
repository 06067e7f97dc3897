// The real upload route, alone in its process: UploadApi over a store of its
// own, behind the transport, on 127.0.0.1 and an ephemeral port, which it
// prints on its first output line.
//   /upload  UploadApi, storing into <root>/uploads and a store in <root>/store;
//   /stall   the longest gap, in milliseconds, between two ticks of a 10 ms
//            timer on the main loop since the previous /stall, as
//            {"longestGapMs": N, "ticks": N, "mainThreadCpuMs": N}; the
//            handlers run on that loop, and the CPU time the main thread
//            used in the meantime tells its own work from the machine's delays.
// It ends by itself after --lifetime seconds, or when its parent ends it.

#include "core/api/api_upload.h"
#include "core/database/my_database.h"
#include "core/http/http_transport.h"
#include "core/http/route_handler.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace ombrix;

namespace {

constexpr int kTickMs = 10;

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Measures how late the main loop runs a 10 ms timer.
class StallProbe : public http::RouteHandler {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
            ++ticks_;
        });
        clock_.start();
        cpuAtReset_ = threadCpuMs();
        timer_.start(kTickMs);
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest) override
    {
        const qint64 cpu = threadCpuMs();
        const auto answer = http::HttpResponse::json(
            {{"longestGapMs", longest_}, {"ticks", ticks_}, {"mainThreadCpuMs", cpu - cpuAtReset_}});
        longest_ = 0;
        ticks_ = 0;
        cpuAtReset_ = cpu;
        co_return answer;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    qint64 ticks_ = 0;
    qint64 cpuAtReset_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption(
        {QStringLiteral("root"), QStringLiteral("Folder for the uploads and the store."), QStringLiteral("dir")});
    options.addOption({QStringLiteral("lifetime"), QStringLiteral("Seconds before the server ends by itself."),
                       QStringLiteral("seconds"), QStringLiteral("600")});
    options.process(app);
    const QString root = QDir(options.value(QStringLiteral("root"))).absolutePath();
    if (!options.isSet(QStringLiteral("root")) || !QFileInfo(root).isDir()) {
        std::fprintf(stderr, "bench_upload_server: --root must name a folder\n");
        return 2;
    }
    const QString uploads = root + QStringLiteral("/uploads");

    database::MyDataBase database(root + QStringLiteral("/store"));
    UploadApi upload(uploads, database);
    StallProbe stall;
    http::Router router;
    router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                http::fixedFolder(uploads)});
    router.add({QStringLiteral("/stall"), http::MethodRule::Any, &stall, {}});

    http::HttpTransport transport(router);
    QString error;
    if (!transport.listen(QHostAddress::LocalHost, 0, &error)) {
        std::fprintf(stderr, "bench_upload_server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%u\n", unsigned(transport.port()));
    std::fflush(stdout);

    QTimer::singleShot(options.value(QStringLiteral("lifetime")).toInt() * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
