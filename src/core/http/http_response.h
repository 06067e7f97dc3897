#pragma once

#include "core/http/streamed_body.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace ombrix::http {

// What a handler answers. The transport adds the default headers and
// Content-Length, and streams a file answer from disk; a streamed answer goes
// out with chunked transfer instead of a length.
struct HttpResponse {
    enum class Body { Empty, Bytes, File, Stream };

    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // replace defaults of the same name
    Body body = Body::Empty;
    QByteArray bytes;   // Body::Bytes
    QString filePath;   // Body::File: 404 with an empty body when no file is there
    std::shared_ptr<StreamedBody> stream; // Body::Stream

    // Status 200, "application/json; charset=UTF-8", the compact JSON text.
    static HttpResponse json(const nlohmann::ordered_json &object);
    // Status 200 with the file's bytes and the media type of its extension.
    static HttpResponse file(QString path);
    // Status 200 with the bytes of `stream` as they come, and the given media type.
    static HttpResponse streamed(std::shared_ptr<StreamedBody> stream, QByteArray mediaType);
    static HttpResponse withStatus(int code); // empty body

    void setHeader(QByteArray name, QByteArray value);
};

// The headers every answer carries unless the answer replaces them.
const std::vector<std::pair<QByteArray, QByteArray>> &defaultHeaders();

} // namespace ombrix::http
