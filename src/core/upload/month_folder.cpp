#include "core/upload/month_folder.h"

#include <optional>

namespace ombrix {

namespace {

std::optional<QDate> dayOf(qint64 ms, const QTimeZone &zone)
{
    if (ms <= 0)
        return std::nullopt;
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms, zone).date();
    if (!day.isValid() || day.year() > 9999)
        return std::nullopt;
    return day;
}

} // namespace

QString monthFolderOf(qint64 createdMs, qint64 modifiedMs, const QDateTime &arrival, const QTimeZone &zone)
{
    std::optional<QDate> day = dayOf(createdMs, zone);
    if (!day)
        day = dayOf(modifiedMs, zone);
    if (!day)
        day = arrival.toTimeZone(zone).date();
    return QStringLiteral("%1/%2").arg(day->year(), 4, 10, QLatin1Char('0')).arg(day->month(), 2, 10, QLatin1Char('0'));
}

} // namespace ombrix
