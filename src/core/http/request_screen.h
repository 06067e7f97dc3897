#pragma once

#include <boost/beast/http/fields.hpp>

namespace ombrix::http {

// Checks of a request header made before anything else is done with it.

// True unless the body's framing could be read two ways: a Transfer-Encoding
// other than exactly one "chunked" (any letter case), sent twice, or sent
// together with a Content-Length.
bool framingIsPlain(const boost::beast::http::fields &header);

// True when the request has no Host header, or one naming an IP literal
// ("192.168.1.20", "[fe80::1]", with or without a port) or "localhost". A
// phone asks by the address it found; a name means a browser page that
// reached us through a name of its own.
bool hostIsAddressOrLocal(const boost::beast::http::fields &header);

} // namespace ombrix::http
