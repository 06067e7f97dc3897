#pragma once

#include <QString>

#include <limits>
#include <optional>

namespace ombrix::database {

// The id a record carries until the store assigns it one on insert. The same
// value written as a time means "no time".
inline constexpr qint64 kAssignOnInsertId = std::numeric_limits<qint64>::min();

// One uploaded photo or video.
struct Asset {
    qint64 id = kAssignOnInsertId;
    std::optional<QString> savedPath;
    std::optional<QString> thumbNailSavedPath;
    std::optional<QString> assetId;
    std::optional<QString> title;
    std::optional<QString> albumName;
    std::optional<QString> mimeType;
    std::optional<qint64> createdTime;
    std::optional<qint64> modifiedTime;

    bool operator==(const Asset &) const = default;
};

} // namespace ombrix::database
