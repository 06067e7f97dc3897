/*
 * Logs whatever payload arrived, then answers with one JSON field taken from it.
 */
#include "core/api/api_post.h"

#include "core/log/xlog.h"

namespace ombrix {

QCoro::Task<http::HttpResponse> PostApi::build(http::HttpRequest request)
{
    const auto &payload = request.payload;
    XLog::d(QStringLiteral("post map: ") + (payload ? payload->toLogString() : QStringLiteral("null")),
            QStringLiteral("PostApi"));
    // Stays null without a payload or for a non-integer such as 7.5, so the key is still sent.
    nlohmann::ordered_json id = nullptr;
    if (payload) {
        const auto &value = payload->value("id");
        if (value.is_number_integer())
            id = value;
    }
    co_return http::HttpResponse::json({{"api_id", id}});
}

} // namespace ombrix
