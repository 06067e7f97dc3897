// JSON bodies, with a charset parameter; property: a body that was read,
// written out again by nlohmann's serialiser, reads back as the same values.
#include "core/http/body_reader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::optional<ombrix::http::RequestPayload> read(const char *data, std::size_t size)
{
    auto reader = ombrix::http::BodyReader::create(QByteArray("application/json; charset=utf-8"), QString());
    if (reader->consume(data, size) != ombrix::http::BodyReader::Status::Ok)
        return std::nullopt;
    return reader->finish();
}

// Infinity has no JSON spelling: a number too large for a double is written as null.
bool allFinite(const nlohmann::ordered_json &value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto &child : value)
            if (!allFinite(child))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto payload = read(reinterpret_cast<const char *>(data), size);
    if (!payload)
        return 0;
    (void)payload->text("uuid");
    (void)payload->toLogString();
    if (!allFinite(payload->values))
        return 0;
    const std::string written = payload->values.dump();
    const auto again = read(written.data(), written.size());
    if (!again || again->values != payload->values) {
        std::fprintf(stderr, "fuzz_json: a body read and written again reads back otherwise: %s\n", written.c_str());
        std::abort();
    }
    return 0;
}
