#include "core/discovery/broadcast_info.h"

namespace ombrix {

nlohmann::ordered_json BroadcastInfo::toJson() const
{
    nlohmann::ordered_json json;
    json["ip"] = ip.toStdString();
    json["platform"] = platform.toStdString();
    json["device_name"] = deviceName.toStdString();
    json["device_uuid"] = deviceUuid.toStdString();
    return json;
}

QString BroadcastInfo::toJsonText() const
{
    // The name and UUID come from the system; `replace` keeps a stray invalid
    // byte from aborting the dump.
    return QString::fromStdString(
        toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace ombrix
