#pragma once

#include <nlohmann/json.hpp>

namespace ombrix {

// The answer of "/connect": {"code": 200, "result": "success" | "fail", "message": ""}.
struct ConnectResponse {
    bool success = false;

    nlohmann::ordered_json toJson() const;
};

} // namespace ombrix
