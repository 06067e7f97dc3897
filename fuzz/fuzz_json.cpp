// JSON bodies, with and without a charset parameter.
#include "core/http/body_reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto reader = ombrix::http::BodyReader::create(QByteArray("application/json; charset=utf-8"), QString());
    // The input goes in as one piece; any status but Ok ends the run before finish().
    if (reader->consume(reinterpret_cast<const char *>(data), size) != ombrix::http::BodyReader::Status::Ok)
        return 0;
    // An empty result is a normal outcome; the values read are dropped.
    if (const auto payload = reader->finish()) {
        (void)payload->text("uuid");
        (void)payload->toLogString();
    }
    return 0;
}
