#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ombrix::http {

// JSON text written straight from UTF-8, for answers too large to build
// through nlohmann::json (a list of a million ids costs several times more
// that way than the answer is worth). Texts are escaped as nlohmann::json's
// compact dump escapes them without ensure_ascii: the quote, the backslash
// and the control characters (the usual short forms, \u00xx for the rest),
// and nothing else, so the bytes are the same either way.

// Bytes `utf8` takes as a JSON string, quotes included.
qsizetype jsonTextSize(QByteArrayView utf8);
// Writes `utf8` as a JSON string at `out`, which has room for
// jsonTextSize(utf8) bytes; returns the end of what was written.
char *writeJsonText(char *out, QByteArrayView utf8);

// A JSON string, or null when absent.
QByteArray jsonTextOrNull(const std::optional<QString> &text);
// A JSON integer, or null when absent.
QByteArray jsonNumberOrNull(const std::optional<qint64> &number);

} // namespace ombrix::http
