/*
 * Writes JSON strings and integers as bytes, taking two passes over a text: the first counts the
 * exact length, the second fills a buffer of that length. Both ask the same helpers which bytes to
 * escape and how, and a change to one pass alone would make the writer overrun or underfill the
 * buffer.
 */
#include "core/http/json_text.h"

#include <algorithm>

namespace ombrix::http {
namespace {

constexpr const char *shortEscape(unsigned char c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default:
        return nullptr;
    }
}

bool needsEscape(unsigned char c)
{
    // Needs the unsigned value: as a signed char, the bytes of a multi-byte UTF-8 character would
    // be negative and pass for control characters.
    return c < 0x20 || c == '"' || c == '\\';
}

} // namespace

qsizetype jsonTextSize(QByteArrayView utf8)
{
    qsizetype size = utf8.size() + 2;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c))
            size += shortEscape(c) ? 1 : 5;
    }
    return size;
}

char *writeJsonText(char *out, QByteArrayView utf8)
{
    *out++ = '"';
    const char *run = utf8.data();
    const char *const end = run + utf8.size();
    for (const char *at = run; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (!needsEscape(c))
            continue;
        out = std::copy(run, at, out);
        run = at + 1;
        if (const char *escape = shortEscape(c)) {
            *out++ = escape[0];
            *out++ = escape[1];
        } else {
            static const char hex[] = "0123456789abcdef";
            for (const char e : {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]})
                *out++ = e;
        }
    }
    out = std::copy(run, end, out);
    *out++ = '"';
    return out;
}

QByteArray jsonTextOrNull(const std::optional<QString> &text)
{
    if (!text)
        return "null";
    const QByteArray utf8 = text->toUtf8();
    QByteArray json(jsonTextSize(utf8), Qt::Uninitialized);
    writeJsonText(json.data(), utf8);
    return json;
}

QByteArray jsonNumberOrNull(const std::optional<qint64> &number)
{
    return number ? QByteArray::number(*number) : QByteArray("null");
}

} // namespace ombrix::http
