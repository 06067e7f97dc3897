#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ombrix::http {

// The media type a file answer carries, from the text after the path's last
// "." in lower case; absent for extensions the table does not know.
std::optional<QByteArray> mediaTypeForPath(const QString &path);

} // namespace ombrix::http
