/*
 * Reads three fields from the payload and gives a request only if it is not multipart and each
 * field is text, null or missing. The name is kept as sent and shortened only when shownName() is
 * called.
 */
#include "core/api/request_connect.h"

#include "core/connection/phone_name.h"

namespace ombrix {

namespace {

// Absent inside: the key is missing or null. Absent outside: not text.
std::optional<std::optional<QString>> field(const http::RequestPayload &payload, const char *key)
{
    const auto &value = payload.value(key);
    if (value.is_null())
        return std::optional<QString>();
    if (!value.is_string())
        return std::nullopt;
    return std::optional<QString>(QString::fromStdString(value.get_ref<const std::string &>()));
}

} // namespace

std::optional<ConnectRequest> ConnectRequest::fromPayload(const http::RequestPayload &payload)
{
    if (payload.kind == http::RequestPayload::Kind::Multipart)
        return std::nullopt;
    const auto deviceName = field(payload, "deviceName");
    const auto deviceUuid = field(payload, "deviceUuid");
    const auto platform = field(payload, "platform");
    // Tests the outer optional only: a missing "platform" passes, while the number 5 there rejects
    // the whole request.
    if (!deviceName || !deviceUuid || !platform)
        return std::nullopt;
    return ConnectRequest{*deviceName, *deviceUuid, *platform};
}

QString ConnectRequest::shownName() const
{
    return deviceName ? shownPhoneName(*deviceName) : QString();
}

} // namespace ombrix
