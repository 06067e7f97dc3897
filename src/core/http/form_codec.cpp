/*
 * Turns percent-encoded form bodies and query strings into a FieldMap. Both parsers cut the text
 * at "&" into views of the caller's bytes, then decode key and value separately, so an escaped "&"
 * or "=" stays part of the text. The body parser gives up at the first bad piece, while the query
 * parser drops it and goes on.
 */
#include "core/http/form_codec.h"

#include "core/http/http_limits.h"

#include <QStringDecoder>

#include <vector>

namespace ombrix::http {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits at every `separator`; "" gives one empty piece, as "a&" gives "a" and "".
std::vector<QByteArrayView> split(QByteArrayView text, char separator)
{
    std::vector<QByteArrayView> pieces;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes the final piece.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            pieces.push_back(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

} // namespace

std::optional<QString> decodeFormComponent(QByteArrayView encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            // Both hex digits must lie inside the text: for "%4", i + 2 is 2, which equals the
            // size, so it is refused.
            if (i + 2 >= encoded.size())
                return std::nullopt;
            const int high = hexValue(encoded[i + 1]);
            const int low = hexValue(encoded[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            bytes.append(char(high * 16 + low));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    // Decoded only once all bytes are gathered, since one character may span several escapes, as
    // in "%C3%A9". Stateless makes a sequence cut off at the end count as an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

std::optional<FieldMap> parseFormBody(QByteArrayView body, QString *error)
{
    for (const char c : body) {
        // Where char is signed, bytes above 0x7f are negative and would pass this test without the
        // cast.
        if (static_cast<unsigned char>(c) > 0x7f) {
            *error = QStringLiteral("form body is not ASCII");
            return std::nullopt;
        }
    }
    FieldMap fields;
    // An empty body or a trailing "&" yields an empty piece, which fails for want of "=".
    for (const QByteArrayView piece : split(body, '&')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) {
            *error = QStringLiteral("form piece without \"=\"");
            return std::nullopt;
        }
        const qsizetype next = piece.indexOf('=', eq + 1);
        const auto key = decodeFormComponent(piece.first(eq));
        // For "k=a=b", eq is 1 and next is 3, so the value has 3 - 1 - 1 = 1 character: "a".
        const auto value = decodeFormComponent(piece.sliced(eq + 1, (next < 0 ? piece.size() : next) - eq - 1));
        if (!key || !value) {
            *error = QStringLiteral("form body is not valid percent-encoded UTF-8");
            return std::nullopt;
        }
        fields.set(*key, *value);
        if (std::size_t(fields.size()) > kMaxFormFields) {
            *error = QStringLiteral("form body has too many fields");
            return std::nullopt;
        }
    }
    return fields;
}

FieldMap parseQueryString(QByteArrayView query)
{
    FieldMap fields;
    for (const QByteArrayView piece : split(query, '&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        const auto key = decodeFormComponent(eq < 0 ? piece : piece.first(eq));
        // Unlike in a form body, the value runs to the end of the piece: "k=a=b" gives "a=b".
        const auto value = decodeFormComponent(eq < 0 ? QByteArrayView() : piece.sliced(eq + 1));
        if (key && value && (std::size_t(fields.size()) < kMaxFormFields || fields.contains(*key)))
            fields.set(*key, *value);
    }
    return fields;
}

} // namespace ombrix::http
