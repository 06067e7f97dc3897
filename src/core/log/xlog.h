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
    static constexpr int kMaxLineChars = 2000;
    // Outside text in a line is cut to about this many characters.
    static constexpr int kMaxOutsideChars = 200;

    // "[H:M:S] [tag] message", local time without leading zeros.
    static void d(const QString &message, const QString &tag);

    static QString formatLine(const QString &message, const QString &tag, const QTime &time);

    // Text that came from outside (a request, a file name, a stored value), made
    // safe to put in a line: control and format characters escaped ("\\n",
    // "\\x{1b}", "\\x{202e}"), so a peer cannot forge or hide lines, and so are
    // lone surrogates, so the line stays valid UTF-8; and cut to about
    // `maxChars` characters with an ellipsis (at most `maxChars` + 10 in all:
    // an escape begun just under the cap), so a peer cannot flood the log.
    static QString outside(QStringView text, int maxChars = kMaxOutsideChars);
};

} // namespace ombrix
