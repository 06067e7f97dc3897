// A request head as the transport sees it: parsed by Beast with the
// transport's limits, then split into path and query, its Content-Type read,
// its framing and Host screened, and its route looked up. Property: the head
// as the transport reads it (readRequestHead) is the same again after Beast
// writes it out and reads it back, as a proxy or a client library would
// pass it on: method, path, query, headers, length, framing and Host.
#include "core/http/header_value.h"
#include "core/http/form_codec.h"
#include "core/http/request_admission.h"
#include "core/http/request_screen.h"
#include "core/http/route_handler.h"
#include "core/http/router.h"

#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Only looked up, never run.
class Unused : public ombrix::http::RouteHandler {
public:
    QCoro::Task<ombrix::http::HttpResponse> build(ombrix::http::HttpRequest) override
    {
        co_return ombrix::http::HttpResponse::withStatus(500);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace http = boost::beast::http;
    static Unused unused;
    static ombrix::http::Router router = [] {
        ombrix::http::Router r;
        r.add({QStringLiteral("/ping"), ombrix::http::MethodRule::Any, &unused, {}});
        r.add({QStringLiteral("/file"), ombrix::http::MethodRule::GetOnly, &unused, {}});
        return r;
    }();
    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(false);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(data, size), ec);
    if (ec || !parser.is_header_done())
        return 0;
    const auto &message = parser.get();
    (void)ombrix::http::framingIsPlain(message);
    (void)ombrix::http::hostIsAddressOrLocal(message);
    const auto target = message.target();
    const auto question = target.find('?');
    const auto path =
        QString::fromUtf8(target.substr(0, question).data(), qsizetype(target.substr(0, question).size()));
    if (question != target.npos) {
        const auto query = target.substr(question + 1);
        (void)ombrix::http::parseQueryString(QByteArrayView(query.data(), qsizetype(query.size())));
    }
    const auto method = message.method_string();
    (void)router.match(QByteArrayView(method.data(), qsizetype(method.size())), path);
    const auto type = message[http::field::content_type];
    (void)ombrix::http::HeaderValue::parse(QByteArrayView(type.data(), qsizetype(type.size()))).parameter("boundary");

    const auto length = [](const http::request_parser<http::empty_body> &p) {
        return p.content_length() ? std::optional<std::uint64_t>(*p.content_length()) : std::nullopt;
    };
    const QHostAddress peer(QHostAddress::LocalHost);
    const auto head = ombrix::http::readRequestHead(message, length(parser), peer);
    std::ostringstream written;
    written << message.base();
    const std::string text = written.str();
    http::request_parser<http::empty_body> again;
    again.header_limit(64 * 1024);
    again.body_limit(std::numeric_limits<std::uint64_t>::max());
    again.eager(false);
    again.put(boost::asio::buffer(text), ec);
    if (ec || !again.is_header_done()) {
        std::fprintf(stderr, "fuzz_request_head: a head written by Beast does not read back: %s\n", text.c_str());
        std::abort();
    }
    const auto back = ombrix::http::readRequestHead(again.get(), length(again), peer);
    const auto &a = head.request;
    const auto &b = back.request;
    if (a.method != b.method || a.path != b.path || !(a.query == b.query) || a.headers != b.headers ||
        head.contentLength != back.contentLength || head.chunked != back.chunked || head.keepAlive != back.keepAlive ||
        head.version != back.version || head.framingPlain != back.framingPlain ||
        head.hostIsLocal != back.hostIsLocal) {
        std::fprintf(stderr, "fuzz_request_head: the head reads otherwise once written again: %s\n", text.c_str());
        std::abort();
    }
    return 0;
}
