#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace ombrix {

// Answer of "/assetInfo": the details of one asset.
struct GetAssetInfoResponse {
    std::optional<QString> title;
    std::optional<QString> assetId;   // never sent
    std::optional<QString> albumName;
    std::optional<QString> savedPath; // never sent
    std::optional<QString> mimeType;  // never sent
    std::optional<qint64> createdTime;
    std::optional<qint64> modifiedTime;

    // Keys in the order of the fields; absent values are null.
    nlohmann::ordered_json toJson() const;
};

} // namespace ombrix
