// The small parsers behind the routes, each on the bytes after the first,
// whose value picks one (modulo 4):
// 0. an upload's metadata (UploadAssetRequest::fromFields) from a form body;
//    property: the times are read exactly as std::from_chars reads a decimal
//    number with an optional sign (and "+"), nothing looser, nothing stricter;
// 1. a catalogue question (AssetIdListRequest::fromJson) from a JSON body;
//    property: a question read survives its own JSON (toJson, then fromJson);
// 2. a pairing request (ConnectRequest::fromPayload) from a JSON or form body
//    (the second byte's lowest bit); property: the shown name is
//    shownPhoneName's;
// 3. the name a phone gives itself (shownPhoneName), as UTF-8 or, second
//    byte odd, as raw UTF-16; properties: at most kMaxShownPhoneNameLength
//    code points, none a control, format, surrogate or line or paragraph
//    separator, cleaning it again changes nothing, and a name that was
//    clean and short enough is shown as it was sent.
#include "core/api/request_asset_id_list.h"
#include "core/api/request_connect.h"
#include "core/api/request_upload_asset.h"
#include "core/connection/phone_name.h"
#include "core/http/body_reader.h"
#include "core/http/form_codec.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using namespace ombrix;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_api_requests: %s\n", why);
    std::abort();
}

std::optional<http::RequestPayload> payloadOf(const QByteArray &contentType, const char *data, std::size_t size)
{
    auto reader = http::BodyReader::create(contentType, QString());
    if (reader->consume(data, size) != http::BodyReader::Status::Ok)
        return std::nullopt;
    return reader->finish();
}

// What a time field should read as: ASCII digits after an optional sign,
// within 64 bits.
std::optional<qint64> referenceTime(const QString &text)
{
    std::string ascii;
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii += char(c.unicode());
    }
    if (!ascii.empty() && ascii[0] == '+')
        ascii.erase(0, 1);
    if (ascii.empty() || ascii[0] == '+' || (ascii[0] == '-' && (ascii.size() == 1 || ascii[1] == '+')))
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, 10);
    if (error != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

void uploadMetadata(const char *data, std::size_t size)
{
    QString error;
    const auto fields = http::parseFormBody(QByteArrayView(data, qsizetype(size)), &error);
    if (!fields)
        return;
    const auto created = fields->value(QStringLiteral("createdTime"));
    const auto modified = fields->value(QStringLiteral("modifiedTime"));
    const auto createdWanted = created ? referenceTime(*created) : std::nullopt;
    const auto modifiedWanted = modified ? referenceTime(*modified) : std::nullopt;
    try {
        const UploadAssetRequest request = UploadAssetRequest::fromFields(*fields);
        if (!createdWanted || !modifiedWanted || request.createdTime != *createdWanted ||
            request.modifiedTime != *modifiedWanted)
            fail("a time read that a decimal reader reads otherwise");
        if (request.assetId != fields->value(QStringLiteral("assetId")) ||
            request.title != fields->value(QStringLiteral("title")) ||
            request.albumName != fields->value(QStringLiteral("albumName")) ||
            request.mimeType != fields->value(QStringLiteral("mimeType")))
            fail("a text field not read as sent");
    } catch (const std::invalid_argument &) {
        if (createdWanted && modifiedWanted)
            fail("valid times refused");
    }
}

void assetIdList(const char *data, std::size_t size)
{
    const auto payload = payloadOf(QByteArray("application/json"), data, size);
    if (!payload)
        return;
    try {
        const AssetIdListRequest query = AssetIdListRequest::fromJson(payload->values);
        const AssetIdListRequest again = AssetIdListRequest::fromJson(query.toJson());
        if (again.albumName != query.albumName || again.page != query.page || again.isAll != query.isAll)
            fail("a catalogue question does not survive its own JSON");
    } catch (const std::invalid_argument &) {
    }
}

void connect(bool form, const char *data, std::size_t size)
{
    const auto payload =
        payloadOf(form ? QByteArray("application/x-www-form-urlencoded") : QByteArray("application/json"), data, size);
    if (!payload)
        return;
    const auto request = ConnectRequest::fromPayload(*payload);
    if (!request)
        return;
    if (request->shownName() != (request->deviceName ? shownPhoneName(*request->deviceName) : QString()))
        fail("the pairing request's shown name is not shownPhoneName's");
}

bool hidden(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

void phoneName(bool utf16, const char *data, std::size_t size)
{
    const QString sent = utf16 ? QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2))
                               : QString::fromUtf8(data, qsizetype(size));
    const QString shown = shownPhoneName(sent);
    const QList<uint> points = shown.toUcs4();
    if (points.size() > kMaxShownPhoneNameLength)
        fail("a shown name longer than its cap");
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].isSurrogate() &&
            !(shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate()))
            fail("a lone surrogate in a shown name");
        if (shown[i].isHighSurrogate())
            ++i;
    }
    for (const uint c : points) {
        if (hidden(c))
            fail("a control, format or separator character in a shown name");
    }
    if (shownPhoneName(shown) != shown)
        fail("cleaning a shown name again changes it");
    const QList<uint> sentPoints = sent.toUcs4();
    bool clean =
        sentPoints.size() <= kMaxShownPhoneNameLength &&
        QString::fromUcs4(reinterpret_cast<const char32_t *>(sentPoints.constData()), sentPoints.size()) == sent;
    for (const uint c : sentPoints)
        clean = clean && !hidden(c);
    if (clean && shown != sent)
        fail("a clean, short name was not shown as sent");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 2)
        return 0;
    const char *data = reinterpret_cast<const char *>(bytes + 2);
    const std::size_t length = size - 2;
    const bool flag = (bytes[1] & 1) != 0;
    switch (bytes[0] % 4) {
    case 0:
        uploadMetadata(data, length);
        break;
    case 1:
        assetIdList(data, length);
        break;
    case 2:
        connect(flag, data, length);
        break;
    default:
        phoneName(flag, data, length);
        break;
    }
    return 0;
}
