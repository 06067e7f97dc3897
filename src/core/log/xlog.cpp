#include "core/log/xlog.h"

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
    shown.reserve(qMin(text.size(), qsizetype(maxChars)) + 12);
    qsizetype used = 0;
    while (used < text.size() && shown.size() < maxChars) {
        // A surrogate pair is one character: judged whole (the tag characters
        // of plane 14 are format characters too) and never cut in two. A lone
        // surrogate is no character at all and would not survive UTF-8.
        const bool pair = text[used].isHighSurrogate() && used + 1 < text.size() && text[used + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[used], text[used + 1]) : text[used].unicode();
        const qsizetype width = pair ? 2 : 1;
        if (c == U'\n')
            shown += QStringLiteral("\\n");
        else if (c == U'\r')
            shown += QStringLiteral("\\r");
        else if (c == U'\t')
            shown += QStringLiteral("\\t");
        else if (QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_Format ||
                 QChar::category(c) == QChar::Other_Surrogate || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            shown += QStringLiteral("\\x{%1}").arg(quint32(c), 0, 16);
        else
            shown += text.mid(used, width);
        used += width;
    }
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
