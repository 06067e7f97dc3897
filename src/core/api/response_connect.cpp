/*
 * Builds the "/connect" answer, whose code stays 200 even when `success` is false.
 */
#include "core/api/response_connect.h"

namespace ombrix {

nlohmann::ordered_json ConnectResponse::toJson() const
{
    return {{"code", 200}, {"result", success ? "success" : "fail"}, {"message", ""}};
}

} // namespace ombrix
