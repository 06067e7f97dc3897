#pragma once

#include "core/http/http_response.h"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace ombrix {

// A catalogue route's work ended without an answer record.
struct WorkFailure {
    const char *reason; // short, fixed: never the text of an internal error
};

template <typename Response>
using CatalogueOutcome = std::variant<Response, WorkFailure>;

// The answer step of the catalogue routes. A failure still gets status 200
// and {"result": "error: <reason>"}, the shape of the download routes' error
// body, so the phone always has an answer to read instead of a request left
// hanging.
template <typename Response>
http::HttpResponse answerWith(const CatalogueOutcome<Response> &outcome)
{
    if (const auto *failure = std::get_if<WorkFailure>(&outcome))
        return http::HttpResponse::json({{"result", std::string("error: ") + failure->reason}});
    const Response &response = std::get<Response>(outcome);
    if constexpr (requires { response.toJsonText(); }) {
        // HttpResponse::json's answer, with the body from the record's own writer.
        http::HttpResponse answer = http::HttpResponse::json(nullptr);
        answer.bytes = response.toJsonText();
        return answer;
    } else {
        return http::HttpResponse::json(response.toJson());
    }
}

} // namespace ombrix
