/*
 * Builds the same answer in two ways: toJson() as a JSON tree, toJsonText() as bytes written
 * straight into one buffer. For the text, jsonSize() measures and writeArray() writes, and the two
 * must agree on every bracket, comma and escaped text, since the buffer has no spare room. A key
 * added to one form has to be added to the other by hand.
 */
#include "core/api/response_asset_id_list.h"

#include "core/http/json_text.h"

#include <algorithm>

namespace ombrix {
namespace {

nlohmann::ordered_json textArray(const database::Utf8TextList &texts)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // The JSON type has no reserve() of its own, so the vector beneath it is filled directly.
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

qsizetype jsonSize(const database::Utf8TextList &texts)
{
    // Two brackets and a comma between neighbours: three texts need 2 + 2 = 4 bytes besides their
    // own. An empty list needs 2, as max() turns -1 commas into 0.
    qsizetype size = 2 + std::max<qsizetype>(texts.size() - 1, 0);
    for (qsizetype i = 0; i < texts.size(); ++i)
        size += http::jsonTextSize(texts.utf8(i));
    return size;
}

char *writeArray(char *out, const database::Utf8TextList &texts)
{
    *out++ = '[';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *out++ = ',';
        out = http::writeJsonText(out, texts.utf8(i));
    }
    *out++ = ']';
    return out;
}

} // namespace

QByteArray AssetIdListResponse::toJsonText() const
{
    // Measured first and written in place: one allocation for an answer that
    // can reach a hundred megabytes.
    const QByteArray head = jsonHead(albumName, curPage, totalPage);
    const QByteArrayView middle = kJsonBetweenLists;
    // The last 1 is for the closing brace. The bytes start out undefined, so the steps below must
    // fill every one.
    QByteArray json(head.size() + jsonSize(assetIdList) + middle.size() + jsonSize(savedPathList) + 1,
                    Qt::Uninitialized);
    char *out = std::copy(head.begin(), head.end(), json.data());
    out = writeArray(out, assetIdList);
    out = std::copy(middle.begin(), middle.end(), out);
    out = writeArray(out, savedPathList);
    *out++ = '}';
    // Checked in debug builds only: measured size and written bytes must match exactly.
    Q_ASSERT(out == json.data() + json.size());
    return json;
}

QByteArray AssetIdListResponse::jsonHead(const std::optional<QString> &albumName, const std::optional<qint64> &curPage,
                                         const std::optional<qint64> &totalPage)
{
    // Ends right after a colon, so the array must follow directly.
    return "{\"albumName\":" + http::jsonTextOrNull(albumName) + ",\"curPage\":" + http::jsonNumberOrNull(curPage) +
           ",\"totalPage\":" + http::jsonNumberOrNull(totalPage) + ",\"assetIdList\":";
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
