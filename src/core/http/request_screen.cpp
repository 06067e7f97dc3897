/*
 * Judges a request by its framing headers and its Host header, keeping no state between calls. A
 * repeated header is refused instead of one copy being picked, since another reader might pick the
 * other.
 */
#include "core/http/request_screen.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ombrix::http {
namespace {

namespace bhttp = boost::beast::http;

// The result points into the header's own storage and must not outlive it.
std::string_view trimmed(boost::beast::string_view text)
{
    std::string_view view(text.data(), text.size());
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
        view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t'))
        view.remove_suffix(1);
    return view;
}

// Checks the shape only: at most five digits, and empty text passes, so "localhost:" is accepted.
bool isPort(std::string_view text)
{
    return text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool framingIsPlain(const bhttp::fields &header)
{
    const std::size_t encodings = header.count(bhttp::field::transfer_encoding);
    if (encodings == 0)
        return true;
    if (encodings > 1 || header.count(bhttp::field::content_length) > 0)
        return false;
    // The whole value is compared, so "gzip, chunked" fails while " Chunked " passes.
    return boost::beast::iequals(trimmed(header[bhttp::field::transfer_encoding]), "chunked");
}

bool hostIsAddressOrLocal(const bhttp::fields &header)
{
    const std::size_t hosts = header.count(bhttp::field::host);
    if (hosts == 0)
        return true;
    if (hosts > 1)
        return false;
    std::string_view host = trimmed(header[bhttp::field::host]);
    boost::system::error_code ec;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        // For "[fe80::1]:8080", `close` is 8, `rest` is ":8080" and the address parsed below is
        // "fe80::1".
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1))))
            return false;
        boost::asio::ip::make_address_v6(std::string(host.substr(1, close - 1)), ec);
        return !ec;
    }
    // The first colon must start the port, so an IPv6 address without brackets fails: "fe80::1"
    // leaves ":1", which is no port.
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1)))
            return false;
        host = host.substr(0, colon);
    }
    if (boost::beast::iequals(host, "localhost"))
        return true;
    // An empty host ends up here and is refused, as it does not parse.
    boost::asio::ip::make_address_v4(std::string(host), ec);
    return !ec;
}

} // namespace ombrix::http
