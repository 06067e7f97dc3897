#pragma once

#include "core/http/http_response.h"

#include <cstdint>
#include <optional>

namespace ombrix::http {

// Lets a route turn a body away before it is read, for reasons of its own
// (the disk it is written to is full). Asked on the transport's I/O thread:
// with the declared length before any byte of the body is read, and, for a
// body of unknown length, again every kRecheckBytes with the bytes so far. An
// answer ends the request with it, unread, and closes the connection; whatever
// was kept of the body goes with it. Must be safe to call from that thread.
class BodyGate {
public:
    static constexpr std::uint64_t kRecheckBytes = 8 * 1024 * 1024;

    virtual ~BodyGate() = default;
    virtual std::optional<HttpResponse> refusal(std::uint64_t bodyBytes) = 0;
};

} // namespace ombrix::http
