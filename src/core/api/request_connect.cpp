#include "api/request_connect.h"

#include <QList>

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
    if (!deviceName || !deviceUuid || !platform)
        return std::nullopt;
    return ConnectRequest{*deviceName, *deviceUuid, *platform};
}

QString ConnectRequest::shownName() const
{
    if (!deviceName)
        return {};
    QList<char32_t> kept;
    for (const char32_t c : deviceName->toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            continue;
        default:
            kept.append(c);
        }
    }
    if (kept.size() > kMaxShownNameLength) {
        kept.resize(kMaxShownNameLength - 1);
        kept.append(U'\u2026');
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}

} // namespace ombrix
