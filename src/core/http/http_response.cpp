/*
 * Builds answers as plain values, a body kind plus the one field it uses, without opening or
 * sending anything; the session later sets these headers over the defaults, so an answer's own
 * value wins.
 */
#include "core/http/http_response.h"

#include <algorithm>

namespace ombrix::http {

const std::vector<std::pair<QByteArray, QByteArray>> &defaultHeaders()
{
    static const std::vector<std::pair<QByteArray, QByteArray>> headers{
        {"Content-Type", "text/plain; charset=utf-8"},
        {"X-Frame-Options", "SAMEORIGIN"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-XSS-Protection", "1; mode=block"},
    };
    return headers;
}

HttpResponse HttpResponse::json(const nlohmann::ordered_json &object)
{
    HttpResponse response;
    response.body = Body::Bytes;
    // Invalid UTF-8 inside a string becomes U+FFFD; the default strict handler would throw
    // instead.
    response.bytes =
        QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    response.setHeader("Content-Type", "application/json; charset=UTF-8");
    return response;
}

HttpResponse HttpResponse::file(QString path)
{
    // No Content-Type yet: the session sets it from the path once the file opens, and the default
    // text/plain stays when no type is found.
    HttpResponse response;
    response.body = Body::File;
    response.filePath = std::move(path);
    return response;
}

HttpResponse HttpResponse::streamed(std::shared_ptr<StreamedBody> stream, QByteArray mediaType)
{
    HttpResponse response;
    response.body = Body::Stream;
    response.stream = std::move(stream);
    response.setHeader("Content-Type", std::move(mediaType));
    return response;
}

HttpResponse HttpResponse::withStatus(int code)
{
    HttpResponse response;
    response.status = code;
    return response;
}

void HttpResponse::setHeader(QByteArray name, QByteArray value)
{
    // Setting "content-type" after "Content-Type" overwrites the value in place, keeping the first
    // spelling and adding no second entry.
    const auto it = std::find_if(headers.begin(), headers.end(),
                                 [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (it != headers.end())
        it->second = std::move(value);
    else
        headers.emplace_back(std::move(name), std::move(value));
}

} // namespace ombrix::http
