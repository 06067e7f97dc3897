// Form bodies and query strings, and the form reader against a reference
// encoder: fields (key and value pairs cut from the input at 0xFF bytes, which
// UTF-8 never holds) percent-encoded by Qt's QUrl::toPercentEncoding, spaces
// as "+" or "%20" as the first byte says, read back as exactly those fields;
// and a body that was read, encoded again, reads back the same.
#include "core/http/form_codec.h"
#include "core/http/http_limits.h"

#include <QByteArrayList>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ombrix::http;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_form: %s\n", why);
    std::abort();
}

QByteArray encode(const FieldMap &fields, bool plusForSpace)
{
    QByteArrayList pieces;
    for (const auto &[key, value] : fields) {
        QByteArray k = QUrl::toPercentEncoding(key);
        QByteArray v = QUrl::toPercentEncoding(value);
        if (plusForSpace) {
            k.replace("%20", "+");
            v.replace("%20", "+");
        }
        pieces << k + '=' + v;
    }
    return pieces.join('&');
}

void readsBack(const FieldMap &fields, bool plusForSpace)
{
    if (fields.isEmpty())
        return; // an empty body is one piece without "="
    QString error;
    const auto read = parseFormBody(encode(fields, plusForSpace), &error);
    if (!read)
        fail(qPrintable(QStringLiteral("an encoded form is refused: ") + error));
    if (!(*read == fields))
        fail("an encoded form reads back as other fields");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    if (const auto fields = parseFormBody(input, &error)) {
        (void)fields->toDisplayString();
        readsBack(*fields, size > 0 && (data[0] & 1));
    }
    (void)parseQueryString(input).toDisplayString();

    if (size < 1)
        return 0;
    const QList<QByteArray> texts =
        QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).split('\xff');
    FieldMap fields;
    for (qsizetype i = 0; i + 1 < texts.size() && std::size_t(fields.size()) < kMaxFormFields; i += 2)
        fields.set(QString::fromUtf8(texts[i]), QString::fromUtf8(texts[i + 1]));
    readsBack(fields, data[0] & 1);
    return 0;
}
