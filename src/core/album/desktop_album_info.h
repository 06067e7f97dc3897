#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace ombrix {

// The summary of one album the phone backed up.
struct DesktopAlbumInfo {
    std::optional<QString> albumName; // absent for the records without an album name
    qint64 count = 0;                 // records of the album, with or without assetId
    QString coverId;                  // assetId of the album's cover record

    // {"albumName", "count", "coverId"} in this order; an absent name is null.
    nlohmann::ordered_json toJson() const;

    bool operator==(const DesktopAlbumInfo &) const = default;
};

} // namespace ombrix
