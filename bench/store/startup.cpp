// Start-up with a large library: the real program, started as a user starts
// it, with a store of N assets in its data folder, and the time from the
// start until its first "/ping" is answered. The server starts only after
// the window's first frame, so that answer also bounds when the window was
// shown. Runs only inside scripts/lan-sandbox (the program binds its LAN
// address and announces itself).
#include "../bench_common.h"
#include "core/database/my_database.h"
#include "store_filler.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

constexpr const char *kSandboxAddress = "198.51.100.2";
// pairPhone stores this id and pinged sends it, so that the ping comes from a device the program
// knows.
constexpr const char *kPhone = "bench-phone";

QCoro::Task<> pairPhone(ombrix::database::MyDataBase &db)
{
    ombrix::database::Device phone;
    phone.deviceName = QStringLiteral("Bench phone");
    phone.deviceUuid = QString::fromLatin1(kPhone);
    ombrix::database::Store *store = co_await db.database();
    co_await store->devices().insert(phone);
}

// One "/ping" of the paired phone; true when the program answered it.
bool pinged()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Bounds each recv, so a program that accepts the connection but stays silent cannot block the
    // caller, which checks its own limit only between pings.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8999);
    ::inet_pton(AF_INET, kSandboxAddress, &address.sin_addr);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const QByteArray body = QByteArray("{\"uuid\":\"") + kPhone + "\"}";
        const QByteArray request = "POST /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                   "Content-Type: application/json\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            QByteArray answer;
            char buffer[4096];
            ssize_t n;
            // The request asks for "Connection: close", so the end of the answer is the server
            // closing the connection. A timeout or error ends the loop too, and whatever arrived
            // by then is still checked.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, n);
            // Searches the raw answer, headers included, for this exact text; the same JSON with
            // added spaces would not count as an answer.
            ok = answer.contains("{\"result\":\"ok\"}");
        }
    }
    ::close(fd);
    return ok;
}

using ombrix::bench::median;

// Milliseconds from the start to the first answered ping, or -1.
double timeStart(const QString &program, const QString &home)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All of the program's folders move below `home`, so it opens the store prepared there and
    // leaves the user's own data alone. XDG_DATA_HOME has to agree with the data folder that main
    // fills.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // Lets the program create its window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ombrix.debug=false"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    double ms = -1;
    // A program that fails to start is not told apart here: its pings go unanswered until the
    // limit passes and the result is -1.
    while (timer.elapsed() < 20000) {
        if (pinged()) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        // Until the server listens, a connect is normally refused at once, so this pause largely
        // sets how finely the start is timed.
        QThread::msleep(2);
    }
    // The child has to be gone before the next run, which needs the same port 8999. It gets five
    // seconds to end by itself and is then killed; the last wait collects the killed process.
    child.terminate();
    if (!child.waitForFinished(5000))
        child.kill();
    child.waitForFinished(5000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    ombrix::bench::silenceProgramLog();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: scripts/lan-sandbox bench_startup PROGRAM [RUNS [SIZES...]]\n");
        return 2;
    }
    // The exit code differs from the 1 of a failed run and the 2 of wrong usage, so a caller can
    // tell a skip from both.
    if (qgetenv("OMBRIX_LAN_SANDBOX") != "1") {
        std::fprintf(stderr, "bench_startup: SKIPPED: run it inside scripts/lan-sandbox\n");
        return 77;
    }
    const QString program = args[0];
    const int runs = args.size() > 1 ? args[1].toInt() : 5;
    QList<qint64> sizes;
    for (const QString &size : args.mid(2))
        sizes << size.toLongLong();
    if (sizes.isEmpty())
        sizes = {0, 1000000};

    std::printf("load average: %s\n", ombrix::bench::loadAverage().constData());
    std::printf("start to first answered /ping (the window is shown before the server starts), %d runs:\n", runs);
    // Every store is filled first; then the sizes take turns run by run, so
    // that the machine's changing load falls on all of them alike.
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    for (const qint64 size : sizes) {
        // Each folder is deleted with its object, so all of them are kept until main returns;
        // every run of a size starts on the same store.
        homes.push_back(std::make_unique<QTemporaryDir>());
        const QString dataFolder = homes.back()->path() + QStringLiteral("/.local/share/Ombrix Desktop");
        QElapsedTimer fill;
        fill.start();
        // Size 0 must bypass the filler, which throws when there are too few records for its probe
        // albums. The empty store is then created by opening the database below, which also adds
        // the phone to filled stores.
        if (size > 0)
            ombrix::bench::fillStore(dataFolder, size);
        {
            ombrix::database::MyDataBase db(dataFolder);
            QCoro::waitFor(pairPhone(db));
        }
        std::printf("  %8lld assets: filled in %.1f s\n", static_cast<long long>(size), double(fill.elapsed()) / 1000);
        std::fflush(stdout);
    }
    std::vector<std::vector<double>> times(size_t(sizes.size()));
    for (int run = 0; run < runs; ++run) {
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const double ms = timeStart(program, homes[size_t(i)]->path());
            // One unanswered start ends the whole benchmark, so the medians below never rest on
            // missing runs.
            if (ms < 0) {
                std::fprintf(stderr, "the program never answered /ping with %lld assets\n",
                             static_cast<long long>(sizes[i]));
                return 1;
            }
            times[size_t(i)].push_back(ms);
        }
    }
    std::vector<double> medians;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        medians.push_back(median(times[size_t(i)]));
        QByteArray shown;
        for (const double ms : times[size_t(i)])
            shown += ' ' + QByteArray::number(ms, 'f', 0);
        std::printf("  %8lld assets: median %7.1f ms, min %7.1f, max %7.1f  runs (ms):%s\n",
                    static_cast<long long>(sizes[i]), medians.back(),
                    *std::min_element(times[size_t(i)].begin(), times[size_t(i)].end()),
                    *std::max_element(times[size_t(i)].begin(), times[size_t(i)].end()), shown.constData());
    }
    // Divides the last size's median by the first's in the order given, so sizes passed as
    // arguments should ascend for the label to hold.
    if (medians.size() > 1)
        std::printf("  largest against smallest store: x%.2f\n", medians.back() / medians.front());
    return 0;
}
