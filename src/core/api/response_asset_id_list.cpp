#include "api/response_asset_id_list.h"

namespace ombrix {
namespace {

nlohmann::ordered_json textArray(const QStringList &texts)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    auto &elements = array.get_ref<nlohmann::ordered_json::array_t &>();
    elements.reserve(size_t(texts.size()));
    for (const QString &text : texts)
        elements.emplace_back(text.toStdString());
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

} // namespace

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
