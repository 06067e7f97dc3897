/*
 * Converts the request between JSON and the struct. fromJson() leaves a member absent when its key
 * is missing or null, and a wrong type ends the whole parse with an exception, so a caller never
 * gets a half-filled request. toJson() writes absent members as null, which fromJson() reads back
 * as absent.
 */
#include "core/api/request_asset_id_list.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace ombrix {
namespace {

// The result points into `json`, so it is good only while that object lives unchanged.
const nlohmann::ordered_json *presentValue(const nlohmann::ordered_json &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected, const nlohmann::ordered_json &value)
{
    throw std::invalid_argument(std::string("\"") + key + "\" must be " + expected + ", not "
                                + value.type_name());
}

} // namespace

AssetIdListRequest AssetIdListRequest::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        throw std::invalid_argument(std::string("the request must be an object, not ") + json.type_name());
    AssetIdListRequest request;
    if (const auto *value = presentValue(json, "albumName")) {
        if (!value->is_string())
            wrongType("albumName", "a text", *value);
        request.albumName = QString::fromStdString(value->get_ref<const std::string &>());
    }
    if (const auto *value = presentValue(json, "page")) {
        // The parser stores 5 as unsigned and -5 as signed, and is_number_integer() is true for
        // both, hence the second test. An unsigned 9223372036854775808 is one more than qint64
        // holds and is refused rather than wrapped to a negative page; 5.0 is a float and is
        // refused too.
        if (value->is_number_integer() && !value->is_number_unsigned())
            request.page = value->get<qint64>();
        else if (value->is_number_unsigned() && value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
            request.page = qint64(value->get<quint64>());
        else
            wrongType("page", "an integer", *value);
    }
    if (const auto *value = presentValue(json, "isAll")) {
        if (!value->is_boolean())
            wrongType("isAll", "a boolean", *value);
        request.isAll = value->get<bool>();
    }
    return request;
}

nlohmann::ordered_json AssetIdListRequest::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["albumName"] = albumName ? nlohmann::ordered_json(albumName->toStdString()) : nullptr;
    json["page"] = page ? nlohmann::ordered_json(*page) : nullptr;
    json["isAll"] = isAll ? nlohmann::ordered_json(*isAll) : nullptr;
    return json;
}

} // namespace ombrix
