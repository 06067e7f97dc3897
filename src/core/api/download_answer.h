#pragma once

#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/log/xlog.h"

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

// The first steps of both download routes: the asset id from the "id"
// parameter, logged under `tag`; absent when missing or empty.
inline std::optional<QString> downloadAssetId(const http::HttpRequest &request, const QString &tag)
{
    XLog::d(QStringLiteral("start _handleFileRequest"), tag);
    const auto id = request.parameter(QStringLiteral("id"));
    XLog::d(QStringLiteral("_handleFileRequest parma id ") + textOrNull(id), tag);
    if (!id || id->isEmpty()) {
        XLog::d(QStringLiteral("_handleFileRequest id is null"), tag);
        return std::nullopt;
    }
    return id;
}

} // namespace ombrix
