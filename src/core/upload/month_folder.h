#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace ombrix {

// The month folder ("YYYY/MM") an upload is sorted into: the month the phone
// says the photo was taken ("createdTime", milliseconds since the epoch), or
// failing that last changed ("modifiedTime"), or failing both the month it
// arrived, each in `zone` (the desktop's own time zone), so the folder agrees
// with the date the user's file browser shows. A time at or before the epoch
// or past the year 9999 counts as not given: phones send 0 for "unknown".
QString monthFolderOf(qint64 createdMs, qint64 modifiedMs, const QDateTime &arrival,
                      const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace ombrix
