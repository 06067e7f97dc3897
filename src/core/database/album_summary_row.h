#pragma once

#include <QString>

#include <optional>

namespace ombrix::database {

// One album as the summary query sees it.
struct AlbumSummaryRow {
    std::optional<QString> albumName; // absent for the records without an album name
    qint64 count = 0;
    // assetId of the album's first record that has one (possibly empty);
    // absent when no record of the album has an assetId.
    std::optional<QString> coverAssetId;

    bool operator==(const AlbumSummaryRow &) const = default;
};

} // namespace ombrix::database
