#pragma once

#include <QLoggingCategory>
#include <QString>

namespace ombrix {

// The diagnostic stream every component writes to. Lines go to Qt's debug
// stream (a debugger, or a terminal the program was started from), never to a
// file of the user's.
Q_DECLARE_LOGGING_CATEGORY(lcOmbrix)

class XLog {
public:
    // "[H:M:S] [tag] message", local time without leading zeros.
    static void d(const QString &message, const QString &tag);

    static QString formatLine(const QString &message, const QString &tag, const QTime &time);
};

} // namespace ombrix
