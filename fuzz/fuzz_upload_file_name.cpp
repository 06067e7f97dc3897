// The name an uploaded file is stored under, made from what the phone sent.
// Property: a single path component, valid UTF-8 (no lone surrogate that
// would not survive the round trip), at most 255 bytes, never "", "." or
// "..", and never one of the transport's own temporary names; the same for
// every numbered candidate.
#include "core/upload/upload_file_name.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) ||
        utf8.size() > ombrix::UploadFileName::kMaxBytes || QString::fromUtf8(utf8) != name ||
        ombrix::UploadFileName::isTemporaryFileName(name))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks how the rest is read: as UTF-8 (what the multipart
    // reader decodes) or as raw UTF-16 (lone surrogates included), and which
    // numbered candidate to check besides the name itself.
    const char *text = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    const QString sent =
        (data[0] & 1) ? QString(reinterpret_cast<const QChar *>(text), length / 2) : QString::fromUtf8(text, length);
    const QString name = ombrix::UploadFileName::fromPhone(sent);
    check(name);
    check(ombrix::UploadFileName::candidate(name, 2 + data[0] / 2));
    check(ombrix::UploadFileName::candidate(name, 10000));
    return 0;
}
