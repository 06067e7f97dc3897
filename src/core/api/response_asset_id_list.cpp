#include "api/response_asset_id_list.h"

#include <algorithm>

namespace ombrix {
namespace {

nlohmann::ordered_json textArray(const database::Utf8TextList &texts)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    auto &elements = array.get_ref<nlohmann::ordered_json::array_t &>();
    elements.reserve(size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        elements.emplace_back(texts.utf8(i).toByteArray().toStdString());
    return array;
}

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T> &value)
{
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

// Texts are escaped as nlohmann::json's compact dump escapes them without
// ensure_ascii: the quote, the backslash and the control characters (the
// usual short forms, \u00xx for the rest), and nothing else.

constexpr const char *shortEscape(unsigned char c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return nullptr;
    }
}

bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// Bytes the text takes in JSON, quotes included.
qsizetype jsonSize(QByteArrayView utf8)
{
    qsizetype size = utf8.size() + 2;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c))
            size += shortEscape(c) ? 1 : 5;
    }
    return size;
}

char *writeText(char *out, QByteArrayView utf8)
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

qsizetype jsonSize(const database::Utf8TextList &texts)
{
    qsizetype size = 2 + std::max<qsizetype>(texts.size() - 1, 0);
    for (qsizetype i = 0; i < texts.size(); ++i)
        size += jsonSize(texts.utf8(i));
    return size;
}

char *writeArray(char *out, const database::Utf8TextList &texts)
{
    *out++ = '[';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *out++ = ',';
        out = writeText(out, texts.utf8(i));
    }
    *out++ = ']';
    return out;
}

QByteArray jsonTextOrNull(const std::optional<QString> &text)
{
    if (!text)
        return "null";
    const QByteArray utf8 = text->toUtf8();
    QByteArray json(jsonSize(utf8), Qt::Uninitialized);
    writeText(json.data(), utf8);
    return json;
}

QByteArray jsonNumberOrNull(const std::optional<qint64> &number)
{
    return number ? QByteArray::number(*number) : QByteArray("null");
}

} // namespace

QByteArray AssetIdListResponse::toJsonText() const
{
    // Measured first and written in place: one allocation for an answer that
    // can reach a hundred megabytes.
    const QByteArray head = "{\"albumName\":" + jsonTextOrNull(albumName) + ",\"curPage\":"
                            + jsonNumberOrNull(curPage) + ",\"totalPage\":" + jsonNumberOrNull(totalPage)
                            + ",\"assetIdList\":";
    const QByteArray middle = ",\"savedPathList\":";
    QByteArray json(head.size() + jsonSize(assetIdList) + middle.size() + jsonSize(savedPathList) + 1,
                    Qt::Uninitialized);
    char *out = std::copy(head.begin(), head.end(), json.data());
    out = writeArray(out, assetIdList);
    out = std::copy(middle.begin(), middle.end(), out);
    out = writeArray(out, savedPathList);
    *out++ = '}';
    Q_ASSERT(out == json.data() + json.size());
    return json;
}

nlohmann::ordered_json AssetIdListResponse::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["albumName"] = orNull(albumName);
    json["curPage"] = orNull(curPage);
    json["totalPage"] = orNull(totalPage);
    json["assetIdList"] = textArray(assetIdList);
    json["savedPathList"] = textArray(savedPathList);
    return json;
}

} // namespace ombrix
