#pragma once

// What every benchmark program needs around its measurements.

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <cstdio>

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

} // namespace ombrix::bench
