/*
 * Installs a process-wide Qt message handler that keeps lines of the "ombrix" category in one
 * mutex-guarded list, shared by all captures, and hands other messages to the handler it replaced.
 */
#include "log_capture.h"

#include <QMutex>
#include <QRegularExpression>

namespace ombrix::test {
namespace {

QMutex mutex;
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "ombrix") == 0) {
        static const QRegularExpression time(QStringLiteral("^\\[\\d{1,2}:\\d{1,2}:\\d{1,2}\\] "));
        QMutexLocker lock(&mutex);
        captured << QString(message).remove(time);
        return;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    // The list outlives each object, so lines left by an earlier capture must be dropped before
    // the handler goes in.
    clear();
    previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString &tag, const QString &message) const
{
    return lines().contains(QStringLiteral("[%1] %2").arg(tag, message));
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}

} // namespace ombrix::test
