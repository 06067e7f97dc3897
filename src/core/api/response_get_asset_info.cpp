/*
 * Turns one asset's details into JSON, with an orNull overload each for text and numbers so that
 * an absent value still yields its key.
 */
#include "core/api/response_get_asset_info.h"

namespace ombrix {
namespace {

nlohmann::ordered_json orNull(const std::optional<QString> &text)
{
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json orNull(const std::optional<qint64> &number)
{
    return number ? nlohmann::ordered_json(*number) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::ordered_json GetAssetInfoResponse::toJson() const
{
    // ordered_json keeps insertion order, so the assignments below fix the order of the keys.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["title"] = orNull(title);
    json["assetId"] = orNull(assetId);
    json["albumName"] = orNull(albumName);
    json["savedPath"] = orNull(savedPath);
    json["mimeType"] = orNull(mimeType);
    json["createdTime"] = orNull(createdTime);
    json["modifiedTime"] = orNull(modifiedTime);
    return json;
}

} // namespace ombrix
