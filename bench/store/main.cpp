#include "../bench_common.h"
#include "run_size.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <map>

// Without arguments: runs each store size in a child process of its own (so
// each has its own peak RSS) and compares the per-request figures across sizes.
int main(int argc, char **argv)
{
    ombrix::bench::silenceProgramLog();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty())
        return ombrix::bench::runSize(args.first().toLongLong());

    std::printf("load average at the start: %s\n", ombrix::bench::loadAverage().constData());
    std::fflush(stdout);
    std::map<QString, std::map<QString, double>> results;
    const QStringList sizes{QStringLiteral("100000"), QStringLiteral("1000000")};
    for (const QString &size : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {size});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "run for %s assets failed\n", qPrintable(size));
            return 1;
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("RESULT ")) {
                std::printf("%s\n", line.constData());
                continue;
            }
            const QList<QByteArray> fields = line.split(' ');
            for (qsizetype i = 2; i + 1 < fields.size(); i += 2)
                results[size][QString::fromLatin1(fields[i])] = fields[i + 1].toDouble();
        }
        std::fflush(stdout);
    }
    std::printf("1M against 100k (HTTP, per request, ms; allRssMiB: MiB):\n");
    for (const char *key : {"summary", "probe", "large", "all", "allFirst", "allCpu", "allRssMiB", "asset"}) {
        const double small = results[sizes[0]][QString::fromLatin1(key)];
        const double big = results[sizes[1]][QString::fromLatin1(key)];
        std::printf("  %-9s %10.3f -> %10.3f  x%.2f\n", key, small, big, small > 0 ? big / small : 0.0);
    }
    std::printf("load average at the end: %s\n", ombrix::bench::loadAverage().constData());
    return 0;
}
