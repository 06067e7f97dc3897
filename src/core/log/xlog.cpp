#include "log/xlog.h"

#include <QTime>

namespace ombrix {

Q_LOGGING_CATEGORY(lcOmbrix, "ombrix", QtDebugMsg)

QString XLog::formatLine(const QString &message, const QString &tag, const QTime &time)
{
    return QStringLiteral("[%1:%2:%3] [%4] %5")
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second())
        .arg(tag, message);
}

void XLog::d(const QString &message, const QString &tag)
{
    qCDebug(lcOmbrix).noquote() << formatLine(message, tag, QTime::currentTime());
}

} // namespace ombrix
