#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

namespace ombrix {

// Answer of "/assetIdList": the asset ids and, element for element, the
// desktop paths of their files (empty where a record has none).
struct AssetIdListResponse {
    std::optional<QString> albumName;
    std::optional<qint64> curPage;   // never set: the list is never paged
    std::optional<qint64> totalPage; // never set
    QStringList assetIdList;
    QStringList savedPathList;

    // Keys in the order of the fields; absent values are null.
    nlohmann::ordered_json toJson() const;
};

} // namespace ombrix
