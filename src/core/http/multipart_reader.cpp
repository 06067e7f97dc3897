#include "core/http/multipart_reader.h"

#include "core/http/header_value.h"
#include "core/http/http_limits.h"

namespace ombrix::http {

const char *const MultipartReader::kNoDispositionError =
    "Mime Multipart doesn't contain a Content-Disposition header value";
// Ends in a colon and a space because partBegin appends the refused encoding.
const char *const MultipartReader::kBadTransferEncodingError = "Unsupported contentTransferEncoding: ";

namespace {

const QString kFilePartName = QStringLiteral("file");

// Header bytes are UTF-8 from phones; anything else is taken byte for byte.
QString headerText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call. A lone 0xE9, for example, fails as UTF-8 and is read as Latin-1 "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

std::optional<QString> decodeText(const std::string &bytes, const QByteArray &charset)
{
    // A charset that is missing or that Qt does not know falls back to UTF-8; bytes that do not
    // fit the chosen encoding still make the part fail.
    auto encoding = charset.isEmpty() ? std::optional<QStringConverter::Encoding>()
                                      : QStringConverter::encodingForName(charset.constData());
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8), QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

MultipartReader::MultipartReader(const QByteArray &contentType, QString fileFolder)
    : fileFolder_(std::move(fileFolder))
{
    payload_.kind = RequestPayload::Kind::Multipart;
    const auto boundary = HeaderValue::parse(contentType).parameter("boundary");
    // With no parser made, consume() ignores the bytes it gets and finish() returns nothing,
    // leaving this error in place.
    if (!boundary || boundary->isEmpty() || boundary->size() > 200)
        error_ = QStringLiteral("multipart body without a usable boundary");
    else
        parser_ = std::make_unique<MultipartParser>(*boundary, static_cast<Listener &>(*this));
}

BodyReader::Status MultipartReader::consume(const char *data, std::size_t size)
{
    // Once the body is known to be broken the rest is only drained.
    if (parser_ && !parser_->failed())
        parser_->feed(data, size);
    return tooLarge_ ? Status::TooLarge : Status::Ok;
}

std::optional<RequestPayload> MultipartReader::finish()
{
    if (!parser_)
        return std::nullopt;
    if (!parser_->finish()) {
        error_ = parser_->error();
        part_.reset(); // an unfinished part's file goes with it
        return std::nullopt;
    }
    // The fields are complete only now, whatever the order of the parts.
    for (auto &[name, file] : payload_.files)
        file.fields = textFields_;
    return std::move(payload_);
}

bool MultipartReader::partBegin(const MultipartParser::PartHeaders &headers, QString *error)
{
    // Counted before any other check. Setting tooLarge_ as well as the error is what makes
    // consume() report TooLarge rather than Ok.
    if (++parts_ > kMaxMultipartParts) {
        tooLarge_ = true;
        *error = QStringLiteral("multipart body has too many parts");
        return false;
    }
    const auto disposition = headers.value("Content-Disposition");
    if (!disposition) {
        *error = QString::fromLatin1(kNoDispositionError);
        return false;
    }
    Part part;
    if (const auto encoding = headers.value("Content-Transfer-Encoding")) {
        const QByteArray lower = encoding->toLower();
        // These three leave the bytes as they are, so nothing here has to decode a part's content.
        if (lower != "7bit" && lower != "8bit" && lower != "binary") {
            *error = QString::fromLatin1(kBadTransferEncodingError) + headerText(*encoding);
            return false;
        }
        part.transferEncoding = headerText(*encoding);
    }
    const HeaderValue dispositionValue = HeaderValue::parse(*disposition);
    part.name = headerText(dispositionValue.parameter("name").value_or(QByteArray()));
    if (const auto fileName = dispositionValue.parameter("filename"))
        part.fileName = headerText(*fileName);

    if (const auto contentType = headers.value("Content-Type")) {
        const HeaderValue type = HeaderValue::parse(*contentType);
        const QByteArray lower = type.value.toLower();
        part.hasContentType = true;
        part.mimeType = headerText(type.value);
        part.isText = lower.startsWith("text/") || lower == "application/json";
        part.charset = type.parameter("charset").value_or(QByteArray());
    } else {
        // Without a Content-Type a part is text, even one named "file", so such a part never
        // reaches the disk.
        part.isText = true;
    }
    // A photo sent under a text media type is still a photo: the file part
    // always keeps its bytes.
    if (part.name == kFilePartName && part.hasContentType) {
        part.isText = false;
        if (filePartListener_)
            filePartListener_(part.fileName);
    }

    // Only the upload itself goes to disk, and only on a route that keeps
    // files; any other part's bytes are held or dropped within the fields' budget.
    if (!part.isText && part.name == kFilePartName) {
        if (fileFolder_.isEmpty()) {
            *error = QStringLiteral("multipart file part on a route that keeps no files");
            return false;
        }
        part.writer = std::make_unique<TempFileWriter>();
        if (!part.writer->open(fileFolder_, error))
            return false;
    }
    // Set only once every check has passed. partData and partEnd use part_ unchecked, relying on
    // the parser to call them only after a partBegin that returned true.
    part_ = std::move(part);
    return true;
}

bool MultipartReader::partData(const char *data, std::size_t size, QString *error)
{
    Part &part = *part_;
    if (part.writer)
        return part.writer->write(data, size, error);
    // One budget for the whole body, not per part: it adds up texts and dropped bytes alike, while
    // bytes written to disk have already returned above.
    fieldBytes_ += size;
    if (fieldBytes_ > kMaxMultipartFieldBytes) {
        tooLarge_ = true;
        *error = QStringLiteral("multipart fields are too large");
        return false;
    }
    // The text is kept as raw bytes until the part ends, since a piece may stop in the middle of a
    // multi-byte character.
    if (part.isText)
        part.text.append(data, size);
    else
        part.droppedBytes += qint64(size);
    return true;
}

bool MultipartReader::partEnd(QString *error)
{
    Part &part = *part_;
    UploadedFile file{part.fileName, part.mimeType, part.transferEncoding, {}, 0, {}, std::nullopt};
    if (part.writer) {
        if (!part.writer->close(error))
            return false;
        file.content = part.writer->file();
        file.size = part.writer->size();
        file.hash = part.writer->hash();
    } else if (!part.isText) {
        file.size = part.droppedBytes;
    } else {
        const auto text = decodeText(part.text, part.charset);
        if (!text) {
            *error = QStringLiteral("multipart text part \"") + part.name + QStringLiteral("\" is not valid text");
            return false;
        }
        if (part.name != kFilePartName)
            textFields_.set(part.name, *text);
        if (!part.hasContentType) {
            payload_.files.erase(part.name);
            payload_.values[part.name.toStdString()] = text->toStdString();
            part_.reset();
            return true;
        }
    }
    store(part, std::move(file));
    part_.reset();
    return true;
}

void MultipartReader::store(Part &part, UploadedFile file)
{
    // A name sent twice keeps the later part, as a map would.
    payload_.values.erase(part.name.toStdString());
    payload_.files.insert_or_assign(part.name, std::move(file));
}

} // namespace ombrix::http
