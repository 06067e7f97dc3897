#include "http/request_payload.h"

namespace ombrix::http {

const nlohmann::ordered_json &RequestPayload::value(const char *key) const
{
    static const nlohmann::ordered_json null;
    const auto it = values.find(key);
    return it == values.end() ? null : *it;
}

std::optional<QString> RequestPayload::text(const char *key) const
{
    const auto &v = value(key);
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
    auto shown = values;
    for (const auto &[name, file] : files) {
        shown[name.toStdString()] = QStringLiteral("<file %1, %2 bytes>")
                                        .arg(file.fileName.value_or(QStringLiteral("null")))
                                        .arg(file.size)
                                        .toStdString();
    }
    return QString::fromStdString(shown.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace ombrix::http
