/*
 * Splits a header value into its leading part and its parameters in a single pass over the text.
 * parse() moves one index forward from ";" to ";" and accepts malformed input rather than
 * reporting it; parameter() then searches the result by name.
 */
#include "core/http/header_value.h"

namespace ombrix::http {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

void skipSpaces(QByteArrayView text, qsizetype &i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
}

} // namespace

std::optional<QByteArray> HeaderValue::parameter(QByteArrayView name) const
{
    // When a name occurs twice, the first one is returned.
    for (const auto &[key, value] : parameters) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

HeaderValue HeaderValue::parse(QByteArrayView text)
{
    HeaderValue result;
    qsizetype i = text.indexOf(';');
    result.value = text.first(i < 0 ? text.size() : i).trimmed().toByteArray();
    if (i < 0)
        return result;

    while (i < text.size()) {
        // At the top of each round `i` stands on a ";", because both value branches and the name
        // scan stop only there or at the end of the text.
        ++i; // past ';'
        skipSpaces(text, i);
        const qsizetype nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';')
            ++i;
        QByteArray name = text.sliced(nameStart, i - nameStart).trimmed().toByteArray().toLower();
        QByteArray value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            skipSpaces(text, i);
            if (i < text.size() && text[i] == '"') {
                ++i;
                // A ";" inside quotes belongs to the value, and a missing closing quote lets the
                // value run to the end of the text.
                while (i < text.size() && text[i] != '"') {
                    // Only an escaped quote is unescaped: a Windows path sent
                    // as a file name keeps its backslashes.
                    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"')
                        ++i;
                    value.append(text[i]);
                    ++i;
                }
                if (i < text.size())
                    ++i; // closing quote
                // Whatever follows the closing quote is dropped up to the next ";".
                while (i < text.size() && text[i] != ';')
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < text.size() && text[i] != ';')
                    ++i;
                value = text.sliced(valueStart, i - valueStart).trimmed().toByteArray();
            }
        }
        // "a;;b" keeps only b, with an empty value.
        if (!name.isEmpty())
            result.parameters.emplace_back(std::move(name), std::move(value));
    }
    return result;
}

} // namespace ombrix::http
