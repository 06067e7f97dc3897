/*
 * Scans the headers in list order and copies out the first match; later duplicates are never seen.
 */
#include "core/http/http_request.h"

namespace ombrix::http {

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace ombrix::http
