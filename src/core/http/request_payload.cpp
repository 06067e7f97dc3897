/*
 * Looks up fields and files in a parsed body, and renders the whole payload as bounded log text. A
 * value or file that is found is handed back in place, so it lasts only as long as the payload
 * does. For the log, the values come first and file summaries follow, all against one byte budget.
 */
#include "core/http/request_payload.h"

#include "core/http/http_limits.h"
#include "core/log/xlog.h"

#include <string>

namespace ombrix::http {

namespace {

using Json = nlohmann::ordered_json;

// Writes `value` as JSON text into `out` until `out` holds `budget` bytes,
// without copying the payload: a long string is cut before it is quoted.
void dumpBounded(const Json &value, std::string &out, std::size_t budget)
{
    if (out.size() >= budget)
        return;
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        const std::size_t room = budget - out.size();
        const Json piece = text.size() > room ? Json(text.substr(0, room)) : value;
        // The cut counts bytes and can split a UTF-8 character; `replace` substitutes the broken
        // piece where dump() would otherwise throw.
        out += piece.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    if (value.is_object() || value.is_array()) {
        const bool object = value.is_object();
        out += object ? '{' : '[';
        bool first = true;
        for (auto it = value.begin(); it != value.end() && out.size() < budget; ++it) {
            if (!first)
                out += ',';
            first = false;
            if (object) {
                dumpBounded(Json(it.key()), out, budget);
                out += ':';
            }
            dumpBounded(it.value(), out, budget);
        }
        // Added even when the budget ended the loop, so `budget` is a stopping point and not a
        // strict maximum.
        out += object ? '}' : ']';
        return;
    }
    out += value.dump();
}

} // namespace

const nlohmann::ordered_json &RequestPayload::value(const char *key) const
{
    // Shared and static, so the reference returned for a missing key stays valid.
    static const nlohmann::ordered_json null;
    const auto it = values.find(key);
    return it == values.end() ? null : *it;
}

std::optional<QString> RequestPayload::text(const char *key) const
{
    const auto &v = value(key);
    // A missing key arrives here as null and is absent too; an empty string is present.
    if (!v.is_string())
        return std::nullopt;
    return QString::fromStdString(v.get_ref<const std::string &>());
}

const UploadedFile *RequestPayload::file(const QString &name) const
{
    const auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
}

QString RequestPayload::toLogString() const
{
    // A little more than is shown, so the cut below knows there was more.
    const std::size_t budget = std::size_t(kMaxLoggedChars) * 4 + 16;
    std::string text;
    dumpBounded(values, text, budget);
    for (const auto &[name, file] : files) {
        // Later files go unlisted once the budget is spent.
        if (text.size() >= budget)
            break;
        text +=
            QStringLiteral(" <file %1: %2, %3 bytes>")
                .arg(name.left(kMaxLoggedChars), file.fileName.value_or(QStringLiteral("null")).left(kMaxLoggedChars))
                .arg(file.size)
                .toStdString();
    }
    return XLog::outside(QString::fromUtf8(text), kMaxLoggedChars);
}

} // namespace ombrix::http
