#include "core/http/request_admission.h"

#include "core/http/access_policy.h"
#include "core/http/form_codec.h"
#include "core/http/request_screen.h"
#include "core/http/router.h"

namespace ombrix::http {

namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;

QByteArray toQByteArray(beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

RequestHead readRequestHead(const bhttp::request<bhttp::empty_body> &header, std::optional<std::uint64_t> contentLength,
                            const QHostAddress &peer)
{
    RequestHead head;
    HttpRequest &request = head.request;
    const beast::string_view target = header.target();
    const std::size_t question = target.find('?');
    request.peer = peer;
    request.method = toQByteArray(header.method_string());
    request.path = QString::fromUtf8(toQByteArray(target.substr(0, question)));
    if (question != beast::string_view::npos)
        request.query = parseQueryString(toQByteArray(target.substr(question + 1)));
    for (const auto &field : header)
        request.headers.emplace_back(toQByteArray(field.name_string()), toQByteArray(field.value()));
    head.contentLength = contentLength;
    head.chunked = header.chunked();
    head.keepAlive = header.keep_alive();
    head.headOnly = header.method() == bhttp::verb::head;
    head.version = header.version();
    head.framingPlain = framingIsPlain(header);
    head.hostIsLocal = hostIsAddressOrLocal(header);
    return head;
}

Admission admitRequest(const RequestHead &head, const Router &router, const AccessPolicy *access)
{
    const HttpRequest &request = head.request;
    // Framing that another reader of the same bytes could take otherwise
    // (a request smuggled in as a body, or a body as the next request).
    if (!head.framingPlain)
        return {400};
    // A page in the phone's browser that reached us under a name of its own
    // (DNS rebinding) must not read the library; the phone itself asks by address.
    if (!head.hostIsLocal)
        return {403};
    // A page open in the phone's browser shares the phone's address and can
    // post a form to any address it names. Browsers mark every request they
    // send for a page with at least one of these two, whatever their value.
    // Sec-Fetch-Mode proves nothing: fetch outside a browser (Node, Deno,
    // Bun) sends it on every request, with neither of these.
    if (request.header("Origin") || request.header("Sec-Fetch-Site"))
        return {403};
    const Route *route = router.match(request.method, request.path);
    if (!route)
        return {404};
    if (route->pairedOnly && access && !access->admits(request.peer, request.path))
        return {403};
    if (!head.hasBody())
        return {0, route};
    const BodyKind kind = bodyKindOf(request.header("Content-Type"));
    if (!route->body.accepts(kind))
        return {415};
    if (head.contentLength.value_or(0) > route->body.capFor(kind))
        return {413};
    return {0, route};
}

} // namespace ombrix::http
