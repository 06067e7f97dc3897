#include "core/http/answer_head.h"

#include <boost/beast/http.hpp>

#include <sstream>
#include <utility>

namespace ombrix::http {

namespace beast = boost::beast;
namespace bhttp = beast::http;

std::string answerHeadText(const HttpResponse &response, std::optional<std::uint64_t> length, bool chunked,
                           bool keepAlive)
{
    bhttp::response<bhttp::empty_body> head{bhttp::int_to_status(unsigned(response.status)), 11};
    for (const auto &[name, value] : defaultHeaders())
        head.set(beast::string_view(name.constData(), std::size_t(name.size())), value.toStdString());
    for (const auto &[name, value] : response.headers)
        head.set(beast::string_view(name.constData(), std::size_t(name.size())), value.toStdString());
    if (length)
        head.content_length(*length);
    else if (chunked)
        head.chunked(true);
    head.keep_alive(keepAlive);
    std::ostringstream text;
    text << head.base();
    return std::move(text).str();
}

} // namespace ombrix::http
