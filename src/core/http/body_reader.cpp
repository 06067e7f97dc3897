/*
 * Chooses a body reader by Content-Type and turns streamed bytes into a payload. Form and JSON
 * bodies gather in memory and are parsed only in finish(); multipart bodies go to MultipartReader,
 * and the rest are dropped. create() relies on the same bodyKindOf() that BodyIntake uses to find
 * the route's cap, so cap and reader agree on the kind.
 */
#include "core/http/body_reader.h"

#include "core/http/form_codec.h"
#include "core/http/http_limits.h"
#include "core/http/json_body.h"
#include "core/http/multipart_reader.h"
#include "core/log/xlog.h"

#include <string>

namespace ombrix::http {
namespace {

// No Content-Type, or one that is none of the three body kinds: the body is
// read and dropped, and the handler gets no payload.
class DiscardReader final : public BodyReader {
public:
    explicit DiscardReader(QString why) { error_ = std::move(why); }
    Status consume(const char *, std::size_t) override { return Status::Ok; }
    std::optional<RequestPayload> finish() override { return std::nullopt; }
};

// Bodies parsed as a whole once they are complete.
class InMemoryReader : public BodyReader {
public:
    Status consume(const char *data, std::size_t size) override
    {
        // Checked before appending, so body_ never outgrows the limit: exactly kSmallBodyBytes is
        // accepted, one byte more is TooLarge and leaves body_ as it was.
        if (body_.size() + size > kSmallBodyBytes)
            return Status::TooLarge;
        body_.append(data, size);
        return Status::Ok;
    }

protected:
    std::string body_;
};

class FormReader final : public InMemoryReader {
public:
    std::optional<RequestPayload> finish() override
    {
        const auto fields = parseFormBody(QByteArrayView(body_.data(), qsizetype(body_.size())), &error_);
        if (!fields)
            return std::nullopt;
        RequestPayload payload;
        payload.kind = RequestPayload::Kind::Form;
        // When a key repeats, the later field overwrites the earlier one.
        for (const auto &[key, value] : *fields)
            payload.values[key.toStdString()] = value.toStdString();
        return payload;
    }
};

class JsonReader final : public InMemoryReader {
public:
    std::optional<RequestPayload> finish() override
    {
        // The parser rejects malformed UTF-8 inside strings as well as bad syntax.
        auto json = parseJsonObject(body_, &error_);
        if (!json)
            return std::nullopt;
        RequestPayload payload;
        payload.kind = RequestPayload::Kind::Json;
        payload.values = std::move(*json);
        return payload;
    }
};

bool containsType(const QByteArray &contentType, const char *type)
{
    // `type` must be lowercase, as only the header is lowered. The copy is made only when the
    // exact match fails: "Application/JSON" matches on the second try.
    return contentType.contains(QByteArrayView(type)) || contentType.toLower().contains(QByteArrayView(type));
}

} // namespace

BodyKind bodyKindOf(const std::optional<QByteArray> &contentType)
{
    if (!contentType)
        return BodyKind::None;
    // The first match wins: a value containing both multipart/form-data and application/json is
    // Multipart.
    if (containsType(*contentType, "application/x-www-form-urlencoded"))
        return BodyKind::Form;
    if (containsType(*contentType, "multipart/form-data"))
        return BodyKind::Multipart;
    if (containsType(*contentType, "application/json"))
        return BodyKind::Json;
    return BodyKind::Other;
}

std::unique_ptr<BodyReader> BodyReader::create(const std::optional<QByteArray> &contentType, const QString &fileFolder)
{
    switch (bodyKindOf(contentType)) {
    case BodyKind::None:
        // With an empty reason error() stays empty, so BodyIntake::finish() logs nothing for a
        // missing Content-Type.
        return std::make_unique<DiscardReader>(QString());
    case BodyKind::Form:
        return std::make_unique<FormReader>();
    case BodyKind::Multipart:
        return std::make_unique<MultipartReader>(*contentType, fileFolder);
    case BodyKind::Json:
        return std::make_unique<JsonReader>();
    case BodyKind::Other:
        break;
    }
    // Only an absent header gives None, so contentType holds a value here, as in the multipart
    // case.
    return std::make_unique<DiscardReader>(QStringLiteral("unsupported Content-Type ") +
                                           XLog::outside(QString::fromLatin1(*contentType)));
}

} // namespace ombrix::http
