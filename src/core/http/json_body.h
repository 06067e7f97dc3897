#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <string_view>

namespace ombrix::http {

// Parses a JSON body that must be an object, in time linear in its length and
// within the layer's bounds on nesting and value count (http_limits.h). Keys
// keep the order they arrived in; a repeated key keeps its last value, in the
// place of its first. Absent, with `error` set, for text that is not valid
// UTF-8, not JSON, not an object, or out of bounds.
std::optional<nlohmann::ordered_json> parseJsonObject(std::string_view text, QString *error);

} // namespace ombrix::http
