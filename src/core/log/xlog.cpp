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

QString XLog::outside(QStringView text, int maxChars)
{
    QString shown;
    shown.reserve(qMin(text.size(), qsizetype(maxChars)) + 8);
    qsizetype used = 0;
    for (; used < text.size() && shown.size() < maxChars; ++used) {
        const QChar c = text[used];
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                 c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            shown += QStringLiteral("\\x{%1}").arg(c.unicode(), 0, 16);
        else
            shown += c;
    }
    // Never end on half of a surrogate pair.
    if (used < text.size() && !shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    if (used < text.size())
        shown += QChar(0x2026);
    return shown;
}

void XLog::d(const QString &message, const QString &tag)
{
    // The last guard for text from outside that a caller did not cut: one call
    // is one line, of bounded length.
    qCDebug(lcOmbrix).noquote() << formatLine(outside(message, kMaxLineChars), tag, QTime::currentTime());
}

} // namespace ombrix
