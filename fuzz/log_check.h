#pragma once

// What every fuzz target that reaches the log checks about each line written:
// it is bounded, holds no raw control character that could forge or hide a
// line, and survives the trip to UTF-8 unchanged.

#include "core/log/xlog.h"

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
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                fail("lone high surrogate");
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (text[i].isLowSurrogate()) {
            fail("lone low surrogate");
        }
        if (QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            fail("raw control or format character");
    }
    // Valid UTF-8 both ways: what goes to the terminal reads back as what was meant.
    if (QString::fromUtf8(text.toUtf8()) != text)
        fail("does not survive UTF-8");
}

// What XLog::outside gives back for a cap of `maxChars` at most: an escape
// begun just under the cap ("\x{10ffff}") and the ellipsis.
inline qsizetype outsideBound(int maxChars)
{
    return qsizetype(maxChars) + 10;
}

// A whole line of XLog::d: the message cut to XLog::kMaxLineChars after
// "[H:M:S] [tag] " (a short tag).
inline const qsizetype kMaxLogLineChars = outsideBound(XLog::kMaxLineChars) + 64;

inline void checkLogLine(QtMsgType, const QMessageLogContext &, const QString &line)
{
    checkLogText(line, kMaxLogLineChars, "log line");
}

} // namespace ombrix::fuzzcheck
