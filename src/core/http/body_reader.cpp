#include "http/body_reader.h"

#include "http/form_codec.h"
#include "http/multipart_reader.h"

#include <nlohmann/json.hpp>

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
    bool holdsWholeBody() const override { return true; }
    Status consume(const char *data, std::size_t size) override
    {
        if (body_.size() + size > kMaxInMemoryBytes)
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
        auto json = nlohmann::ordered_json::parse(body_, nullptr, false);
        if (json.is_discarded()) {
            error_ = QStringLiteral("body is not valid JSON");
            return std::nullopt;
        }
        if (!json.is_object()) {
            error_ = QStringLiteral("JSON body is not an object");
            return std::nullopt;
        }
        RequestPayload payload;
        payload.kind = RequestPayload::Kind::Json;
        payload.values = std::move(json);
        return payload;
    }
};

bool containsType(const QByteArray &contentType, const char *type)
{
    return contentType.contains(QByteArrayView(type)) || contentType.toLower().contains(QByteArrayView(type));
}

} // namespace

std::unique_ptr<BodyReader> BodyReader::create(const std::optional<QByteArray> &contentType,
                                               const QString &fileFolder)
{
    if (!contentType)
        return std::make_unique<DiscardReader>(QString());
    if (containsType(*contentType, "application/x-www-form-urlencoded"))
        return std::make_unique<FormReader>();
    if (containsType(*contentType, "multipart/form-data"))
        return std::make_unique<MultipartReader>(*contentType, fileFolder);
    if (containsType(*contentType, "application/json"))
        return std::make_unique<JsonReader>();
    return std::make_unique<DiscardReader>(QStringLiteral("unsupported Content-Type ")
                                           + QString::fromLatin1(*contentType));
}

} // namespace ombrix::http
