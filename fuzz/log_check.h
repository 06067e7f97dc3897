#pragma once

// What every fuzz target that reaches the log checks about each line written:
// it is bounded, holds no raw control character that could forge or hide a
// line, and survives the trip to UTF-8 unchanged.

#include "log/xlog.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace ombrix::fuzzcheck {

// Fails the run (libFuzzer keeps the input) when `text` breaks the rules for
// logged text, `maxChars` long at most.
inline void checkLogText(const QString &text, qsizetype maxChars, const char *what)
{
    const auto fail = [&](const char *why) {
        std::fprintf(stderr, "%s: %s (%lld characters)\n", what, why, static_cast<long long>(text.size()));
        std::fprintf(stderr, "%s\n", text.toUtf8().toHex(' ').constData());
        std::abort();
    };
    if (text.size() > maxChars)
        fail("too long");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                fail("lone high surrogate");
            ++i;
            continue;
        }
        if (c.isLowSurrogate())
            fail("lone low surrogate");
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            fail("raw control or format character");
    }
    // Valid UTF-8 both ways: what goes to the terminal reads back as what was meant.
    if (QString::fromUtf8(text.toUtf8()) != text)
        fail("does not survive UTF-8");
}

// A whole line of XLog::d: the message cut to XLog::kMaxLineChars (plus an
// escape begun at the limit and the ellipsis) after "[H:M:S] [tag] ".
inline constexpr qsizetype kMaxLogLineChars = XLog::kMaxLineChars + 8 + 1 + 64;

inline void checkLogLine(QtMsgType, const QMessageLogContext &, const QString &line)
{
    checkLogText(line, kMaxLogLineChars, "log line");
}

} // namespace ombrix::fuzzcheck
