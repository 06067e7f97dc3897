// Form bodies and query strings.
#include "core/http/form_codec.h"

#include <cstdint>

// Runs both parsers on the same bytes and checks no result, so a rejected form body is an ordinary
// outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Borrows the fuzzer's bytes uncopied, with no terminating zero promised.
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    if (const auto fields = ombrix::http::parseFormBody(input, &error))
        (void)fields->toDisplayString();
    (void)ombrix::http::parseQueryString(input).toDisplayString();
    return 0;
}
