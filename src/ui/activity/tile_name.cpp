#include "ui/activity/tile_name.h"

namespace ombrix {

namespace {

const QChar kEllipsis(0x2026);

// The part of the name to keep whole: the extension, the digits before it,
// or without digits the last few characters of the stem.
QString distinguishingEnd(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype stemEnd = dot > 0 ? dot : name.size();
    qsizetype start = stemEnd;
    // Four digits tell neighbours apart (a counter, or a time's minutes and
    // seconds) and leave room for the start.
    while (start > 0 && stemEnd - start < 4 && name[start - 1].isDigit())
        --start;
    if (start == stemEnd)
        start = std::max<qsizetype>(0, stemEnd - 4);
    // Never half a surrogate pair.
    if (start > 0 && name[start].isLowSurrogate())
        --start;
    return name.mid(start);
}

} // namespace

QString elideKeepingTheEnd(const QString &name, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    const QString end = distinguishingEnd(name);
    const QString tail = QString(kEllipsis) + end;
    if (metrics.horizontalAdvance(tail) > width) {
        // The counter before the extension: the tile's picture or film strip
        // says what kind of file it is.
        const qsizetype dot = end.lastIndexOf(QLatin1Char('.'));
        const QString counter = QString(kEllipsis) + (dot > 0 ? end.left(dot) : end);
        if (dot > 0 && metrics.horizontalAdvance(counter) <= width)
            return counter;
        return metrics.elidedText(name, Qt::ElideLeft, width);
    }
    const QString start = name.left(name.size() - end.size());
    qsizetype kept = 0;
    while (kept < start.size() && metrics.horizontalAdvance(start.left(kept + 1) + tail) <= width)
        ++kept;
    // Never half a surrogate pair.
    if (kept > 0 && start[kept - 1].isHighSurrogate())
        --kept;
    return start.left(kept) + tail;
}

} // namespace ombrix
