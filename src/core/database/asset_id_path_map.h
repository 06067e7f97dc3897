#pragma once

#include "core/database/utf8_text_list.h"

namespace ombrix::database {

// Asset ids with the path of each one's stored file, in the order the ids
// were first stored. Two parallel lists: the catalogue sends them as such.
// An id is never absent or empty; a path is empty where the record has none.
struct AssetIdPathMap {
    Utf8TextList assetIds;
    Utf8TextList savedPaths;

    qsizetype size() const { return assetIds.size(); }
    bool operator==(const AssetIdPathMap &) const = default;
};

} // namespace ombrix::database
