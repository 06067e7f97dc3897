/*
 * Puts the JSON of each album, in list order, under the single key "albumInfos"; with no albums
 * the value is an empty array, not null.
 */
#pragma once

#include "core/album/desktop_album_info.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace ombrix {

// Answer of "/assetInfos": the album summary.
struct AlbumsNameCountCoverResponse {
    std::vector<DesktopAlbumInfo> albumInfos;

    nlohmann::ordered_json toJson() const
    {
        auto infos = nlohmann::ordered_json::array();
        for (const auto &album : albumInfos)
            infos.push_back(album.toJson());
        return {{"albumInfos", std::move(infos)}};
    }
};

} // namespace ombrix
