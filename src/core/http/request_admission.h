#pragma once

// Internal to the transport: what is decided from a request's header alone,
// before any byte of its body is read.

#include "core/http/body_reader.h"
#include "core/http/http_request.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <optional>

namespace ombrix::http {

class AccessPolicy;
struct Route;
class Router;

// A request's header as the session read it.
struct RequestHead {
    HttpRequest request; // method, path, query, headers and peer; no payload yet
    std::optional<std::uint64_t> contentLength;
    bool chunked = false;
    bool keepAlive = false; // what the client asked for
    bool headOnly = false;  // HEAD: the answer goes without its body
    unsigned version = 11;  // 10 or 11
    bool framingPlain = true;
    bool hostIsLocal = true;

    bool hasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

// `contentLength` is the parser's reading of the header (Beast checks it).
RequestHead readRequestHead(const boost::beast::http::request<boost::beast::http::empty_body> &header,
                            std::optional<std::uint64_t> contentLength, const QHostAddress &peer);

struct Admission {
    // The status the request is answered with, its body unread; 0 when admitted.
    int refusal = 0;
    // Admitted: the route that takes the request.
    const Route *route = nullptr;
};

// The request head in, a refusal or a route out; no I/O, nothing kept.
Admission admitRequest(const RequestHead &head, const Router &router, const AccessPolicy *access);

} // namespace ombrix::http
