#pragma once

// What every benchmark program needs around its measurements.

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ombrix::bench {

// The program's own debug lines are formatted as always but not shown, as
// when no debugger is attached; anything else still reaches stderr.
inline void silenceProgramLog()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (context.category && qstrcmp(context.category, "ombrix") == 0 && type == QtDebugMsg)
            return;
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

// The machine's load average, printed beside every figure.
inline QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

// The middle value (the upper one of an even count); 0 when there is none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// `size` bytes that no compressor or file system can shrink, the same for the
// same `seed`.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

} // namespace ombrix::bench
