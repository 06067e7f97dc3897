#include "core/http/json_text.h"

#include <cstdint>
#include <cstring>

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

// Whether any of eight bytes needs an escape (the usual test for a zero byte,
// exact as a yes or no): texts are mostly plain, and a byte at a time was a
// tenth of a million-id list's time.
bool anyNeedsEscape(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto anyBelow = [](std::uint64_t w, unsigned char n) { return (w - ones * n) & ~w & highs; };
    return anyBelow(word, 0x20) | anyBelow(word ^ (ones * '"'), 1) | anyBelow(word ^ (ones * '\\'), 1);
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
    const char *at = utf8.data();
    const char *const end = at + utf8.size();
    while (at != end) {
        if (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            if (!anyNeedsEscape(word)) {
                std::memcpy(out, at, 8);
                out += 8;
                at += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(*at++);
        if (!needsEscape(c)) {
            *out++ = char(c);
            continue;
        }
        if (const char *escape = shortEscape(c)) {
            *out++ = escape[0];
            *out++ = escape[1];
        } else {
            static const char hex[] = "0123456789abcdef";
            for (const char e : {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]})
                *out++ = e;
        }
    }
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
