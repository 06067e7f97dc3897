#pragma once

#include "core/database/asset.h"

#include <QString>

#include <optional>

namespace ombrix::database {

// One phone the user allowed to pair.
struct Device {
    qint64 id = kAssignOnInsertId;
    std::optional<QString> deviceName;
    std::optional<QString> deviceUuid;
    std::optional<QString> platform;

    bool operator==(const Device &) const = default;
};

} // namespace ombrix::database
