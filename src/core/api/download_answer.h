#pragma once

#include "http/http_response.h"

#include <QString>

#include <optional>

namespace ombrix {

// The answer of both download routes: the file when a path was found (404
// from the transport when nothing is there), the fixed error body otherwise.
inline http::HttpResponse downloadAnswer(const std::optional<QString> &path)
{
    if (path && !path->isEmpty())
        return http::HttpResponse::file(*path);
    return http::HttpResponse::json({{"result", "error: path null or empty"}});
}

inline QString textOrNull(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

} // namespace ombrix
