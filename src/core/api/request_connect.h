#pragma once

#include "core/connection/phone_name.h"
#include "core/http/request_payload.h"

#include <QString>

#include <optional>

namespace ombrix {

// The body of "/connect": who the phone says it is.
struct ConnectRequest {
    std::optional<QString> deviceName; // "deviceName"
    std::optional<QString> deviceUuid; // "deviceUuid"
    std::optional<QString> platform;   // "platform", stored, never interpreted

    // A dialog line, not a page: longer names are cut, with an ellipsis.
    static constexpr qsizetype kMaxShownNameLength = kMaxShownPhoneNameLength;

    // A missing or null key gives an absent value. Absent result when the
    // payload is not a JSON object or a form, or a key holds something other
    // than text.
    static std::optional<ConnectRequest> fromPayload(const http::RequestPayload &payload);

    // The name as the desktop shows it (shownPhoneName); empty when the name
    // is absent.
    QString shownName() const;
};

} // namespace ombrix
