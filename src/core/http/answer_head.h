#pragma once

#include "core/http/http_response.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrix::http {

// The status line and headers of an answer: the default headers, the
// handler's, and either the body's length or, without one, chunks (or, for
// HTTP/1.0, nothing: the body ends with the connection). A pure function,
// apart from the session that writes it.
std::string answerHeadText(const HttpResponse &response, std::optional<std::uint64_t> length, bool chunked,
                           bool keepAlive);

} // namespace ombrix::http
