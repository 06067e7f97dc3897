#include "core/api/request_upload_asset.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace ombrix {
namespace {

// An optional sign and ASCII digits, nothing else: no spaces, no other base,
// no digits of other scripts, which a looser conversion would let through.
std::optional<qint64> wholeNumber(const QString &text)
{
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        i = 1;
    if (i == text.size())
        return std::nullopt;
    // Summed as a negative number, since the lowest value has no positive twin.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

qint64 requiredTime(const http::FieldMap &fields, const char *name)
{
    const auto text = fields.value(QLatin1String(name));
    if (!text)
        throw std::invalid_argument(std::string("\"") + name + "\" is missing");
    const auto value = wholeNumber(*text);
    if (!value)
        throw std::invalid_argument(std::string("\"") + name + "\" is not a whole number: " + text->toStdString());
    return *value;
}

} // namespace

UploadAssetRequest UploadAssetRequest::fromFields(const http::FieldMap &fields)
{
    UploadAssetRequest request;
    request.assetId = fields.value(QStringLiteral("assetId"));
    request.title = fields.value(QStringLiteral("title"));
    request.albumName = fields.value(QStringLiteral("albumName"));
    request.mimeType = fields.value(QStringLiteral("mimeType"));
    request.createdTime = requiredTime(fields, "createdTime");
    request.modifiedTime = requiredTime(fields, "modifiedTime");
    return request;
}

} // namespace ombrix
