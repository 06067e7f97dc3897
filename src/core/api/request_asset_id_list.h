#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace ombrix {

// Request of "/assetIdList".
struct AssetIdListRequest {
    std::optional<QString> albumName;
    std::optional<qint64> page; // read and checked, never used: the answer is always the whole list
    std::optional<bool> isAll;

    // Each key may be missing or null; a present value of another type
    // ("albumName" not a text, "page" not an integer, "isAll" not a boolean)
    // throws std::invalid_argument naming the key.
    static AssetIdListRequest fromJson(const nlohmann::ordered_json &json);
    // {"albumName", "page", "isAll"} in this order.
    nlohmann::ordered_json toJson() const;
};

} // namespace ombrix
