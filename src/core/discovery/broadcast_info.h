#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace ombrix {

// What the desktop tells the phones about itself.
struct BroadcastInfo {
    QString ip;
    QString platform;
    QString deviceName;
    QString deviceUuid;

    // Keys in the order the phones expect: "ip", "platform", "device_name",
    // "device_uuid".
    nlohmann::ordered_json toJson() const;
    // Compact JSON; text outside ASCII is written as UTF-8, not escaped.
    QString toJsonText() const;
};

} // namespace ombrix
