// A JSON body from its bytes to the log: read as the transport reads it, then
// written to the log the ways the handlers write it (the whole payload, its
// text fields, the reason a body was not read). The same bytes are also taken
// as raw UTF-16 text, lone surrogates included, as outside text can reach
// XLog::outside from elsewhere (a file name, a stored value).
//
// Property: every text for the log is bounded by the cap it was cut to, holds
// no raw control or format character, and survives the trip to UTF-8
// unchanged; so does every line XLog::d writes.
#include "log_check.h"

#include "core/http/body_reader.h"
#include "core/http/http_limits.h"

#include <cstdint>
#include <cstring>

namespace {

using ombrix::XLog;
using ombrix::fuzzcheck::checkLogText;
using ombrix::fuzzcheck::outsideBound;

const QString kTag = QStringLiteral("fuzz");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(ombrix::fuzzcheck::checkLogLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace ombrix::http;
    const char *bytes = reinterpret_cast<const char *>(data);

    auto reader = BodyReader::create(QByteArray("application/json"), QString());
    if (reader->consume(bytes, size) != BodyReader::Status::Ok)
        return 0;
    if (const auto payload = reader->finish()) {
        const QString shown = payload->toLogString();
        checkLogText(shown, outsideBound(kMaxLoggedChars), "payload");
        XLog::d(QStringLiteral("post map: ") + shown, kTag);
        for (const auto &[key, value] : payload->values.items()) {
            const QString name = QString::fromStdString(key);
            checkLogText(XLog::outside(name), outsideBound(200), "key");
            if (const auto text = payload->text(key.c_str())) {
                const QString cut = XLog::outside(*text);
                checkLogText(cut, outsideBound(200), "text field");
                XLog::d(XLog::outside(name) + QStringLiteral(": ") + cut, kTag);
            }
        }
    } else {
        const QString why = XLog::outside(reader->error());
        checkLogText(why, outsideBound(200), "error");
        XLog::d(QStringLiteral("request body of /x not read: ") + why, kTag);
    }

    // The same bytes as UTF-16, cut to a cap the first byte picks; and the
    // whole of it through XLog::d, which cuts a line on its own.
    if (size >= 1) {
        QString text(qsizetype((size - 1) / 2), Qt::Uninitialized);
        std::memcpy(text.data(), bytes + 1, std::size_t(text.size()) * sizeof(QChar));
        const int cap = 1 + data[0] % 250;
        checkLogText(XLog::outside(text, cap), outsideBound(cap), "UTF-16 text");
        XLog::d(text, kTag);
    }
    return 0;
}
