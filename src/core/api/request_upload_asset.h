#pragma once

#include "core/http/field_map.h"

#include <QString>

#include <array>
#include <optional>

namespace ombrix {

// The metadata of one upload, read from the text fields of its form.
struct UploadAssetRequest {
    std::optional<QString> assetId;
    std::optional<QString> title;
    std::optional<QString> albumName;
    std::optional<QString> mimeType;
    qint64 createdTime = 0; // in the phone's unit; stored, never interpreted
    qint64 modifiedTime = 0;

    // The form fields read, in the order above.
    static constexpr std::array<const char *, 6> kFieldNames{"assetId",  "title",       "albumName",
                                                             "mimeType", "createdTime", "modifiedTime"};

    // Throws std::invalid_argument naming the field when "createdTime" or
    // "modifiedTime" is missing or not a whole number in decimal that fits 64 bits.
    static UploadAssetRequest fromFields(const http::FieldMap &fields);
};

} // namespace ombrix
