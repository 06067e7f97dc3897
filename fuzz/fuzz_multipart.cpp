// Multipart bodies split at arbitrary places, as a network delivers them
// (the first byte says where); and a body built from parts, as a browser or
// an HTTP client library writes one: text parts cut from the input at 0xFF
// bytes (name, value, name, value, ..., and last the file's bytes), a
// boundary none of them holds, and a file part named "file". Property: it
// reads back as those parts, the text parts as values and as the file's
// fields, and the file part's bytes on disk.
#include "core/http/body_reader.h"
#include "core/http/http_limits.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using namespace ombrix::http;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_multipart: %s\n", why);
    std::abort();
}

const QString &folder()
{
    static const QString path = [] {
        const QString made = QDir::tempPath() + QStringLiteral("/ombrix-fuzz-multipart");
        QDir().mkpath(made);
        return made;
    }();
    return path;
}

std::optional<RequestPayload> read(const QByteArray &contentType, const char *body, std::size_t length,
                                   std::size_t piece)
{
    auto reader = BodyReader::create(contentType, folder());
    for (std::size_t at = 0; at < length; at += piece) {
        if (reader->consume(body + at, std::min(piece, length - at)) != BodyReader::Status::Ok)
            return std::nullopt;
    }
    return reader->finish();
}

void builtFromParts(const uint8_t *data, std::size_t size, std::size_t piece)
{
    const QList<QByteArray> texts = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\xff');
    std::map<QByteArray, QByteArray> parts; // name -> value, valid UTF-8 both
    for (qsizetype i = 0; i + 1 < texts.size() && parts.size() + 1 < kMaxMultipartParts; i += 2) {
        // A name goes between quotes on a header line: without quotes, line
        // ends or backslashes, as clients send them.
        const QByteArray name = QString::fromUtf8(texts[i]).toUtf8();
        if (name.isEmpty() || name == "file" || name.contains('"') || name.contains('\r') || name.contains('\n') ||
            name.contains('\\') || name.contains('\0'))
            continue;
        parts.emplace(name, QString::fromUtf8(texts[i + 1]).toUtf8());
    }
    const QByteArray content = texts.size() % 2 == 1 ? texts.last() : QByteArray();
    QByteArray boundary = "ombrix-fuzz";
    const auto held = [&](const QByteArray &b) {
        if (content.contains(b))
            return true;
        for (const auto &[name, value] : parts)
            if (name.contains(b) || value.contains(b))
                return true;
        return false;
    };
    while (held(boundary))
        boundary += 'x';
    QByteArray body;
    std::size_t fieldBytes = 0;
    for (const auto &[name, value] : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        fieldBytes += std::size_t(name.size() + value.size());
    }
    if (fieldBytes > kMaxMultipartFieldBytes)
        return;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n" +
            "Content-Type: image/jpeg\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";

    const auto payload =
        read("multipart/form-data; boundary=" + boundary, body.constData(), std::size_t(body.size()), piece);
    if (!payload)
        fail("a body built from parts is refused");
    const UploadedFile *file = payload->file(QStringLiteral("file"));
    if (!file || payload->files.size() != 1)
        fail("the file part is not read as the one file");
    if (file->fileName != QStringLiteral("a.jpg") || file->mimeType != QStringLiteral("image/jpeg"))
        fail("the file part's name or type is not read as sent");
    if (file->size != content.size())
        fail("the file part's size is not what was sent");
    if (file->content) {
        QFile stored(file->content->path());
        if (!stored.open(QIODevice::ReadOnly) || stored.readAll() != content)
            fail("the file part's bytes on disk are not what was sent");
    } else if (!content.isEmpty()) {
        fail("the file part's bytes were not kept");
    }
    if (!file->fields || std::size_t(file->fields->size()) != parts.size())
        fail("the file's fields are not the text parts");
    for (const auto &[name, value] : parts) {
        const QString key = QString::fromUtf8(name);
        if (file->fields->value(key) != QString::fromUtf8(value))
            fail("a text part is not the file's field as sent");
        const auto &stored = payload->value(name.constData());
        if (!stored.is_string() || stored.get_ref<const std::string &>() != value.toStdString())
            fail("a text part is not read as the value sent");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const auto payload = read(QByteArray("multipart/form-data; boundary=BOUNDARY"),
                              reinterpret_cast<const char *>(data + 1), size - 1, piece);
    if (payload)
        (void)payload->toLogString();
    builtFromParts(data + 1, size - 1, piece);
    return 0;
}
