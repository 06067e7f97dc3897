// A request head as the transport sees it: parsed by Beast with the
// transport's limits, then split into path and query, its Content-Type read,
// its framing and Host screened, and its route looked up.
#include "core/http/header_value.h"
#include "core/http/form_codec.h"
#include "core/http/request_screen.h"
#include "core/http/route_handler.h"
#include "core/http/router.h"

#include <boost/beast/http.hpp>

#include <cstdint>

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
    return 0;
}
