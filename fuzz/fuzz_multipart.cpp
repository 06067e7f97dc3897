// Multipart bodies split at arbitrary places, as a network delivers them.
#include "core/http/body_reader.h"

#include <QDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QString folder = QDir::tempPath() + QStringLiteral("/ombrix-fuzz-multipart");
    // The piece size is 1 to 64, never 0, so the loop always advances: a first byte of 200 gives
    // 200 % 64 + 1 = 9.
    const std::size_t piece = 1 + data[0] % 64;
    auto reader = ombrix::http::BodyReader::create(QByteArray("multipart/form-data; boundary=BOUNDARY"), folder);
    const char *body = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;
    for (std::size_t at = 0; at < length; at += piece) {
        // The last piece may be shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2.
        if (reader->consume(body + at, std::min(piece, length - at)) != ombrix::http::BodyReader::Status::Ok)
            return 0;
    }
    const auto payload = reader->finish();
    if (payload)
        (void)payload->toLogString();
    return 0;
}
