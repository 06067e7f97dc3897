#pragma once

#include "core/database/utf8_text_list.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ombrix {

// Answer of "/assetIdList": the asset ids and, element for element, the
// desktop paths of their files (empty where a record has none).
struct AssetIdListResponse {
    std::optional<QString> albumName;
    std::optional<qint64> curPage;   // never set: the list is never paged
    std::optional<qint64> totalPage; // never set
    database::Utf8TextList assetIdList;
    database::Utf8TextList savedPathList;

    // Keys in the order of the fields; absent values are null.
    nlohmann::ordered_json toJson() const;
    // The same JSON as toJson() gives when dumped compactly, written straight
    // from the lists' UTF-8: a list of a million ids costs several times more
    // through nlohmann::json than the answer is worth.
    QByteArray toJsonText() const;

    // The text of toJsonText around the two lists, for a writer that writes
    // the lists itself: up to "assetIdList": , and from there to the paths.
    static QByteArray jsonHead(const std::optional<QString> &albumName, const std::optional<qint64> &curPage,
                               const std::optional<qint64> &totalPage);
    static constexpr QByteArrayView kJsonBetweenLists = ",\"savedPathList\":";
};

} // namespace ombrix
