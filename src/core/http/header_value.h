#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <utility>
#include <vector>

namespace ombrix::http {

// A header value of the form `token *( ";" name=value )`, as Content-Type and
// Content-Disposition are written. Parameter names are lower-cased; values may
// be tokens or quoted strings (with backslash escapes).
struct HeaderValue {
    QByteArray value; // what stands before the first ";", trimmed, as sent
    std::vector<std::pair<QByteArray, QByteArray>> parameters;

    std::optional<QByteArray> parameter(QByteArrayView name) const;

    static HeaderValue parse(QByteArrayView text);
};

} // namespace ombrix::http
