/*
 * Sorts a file's leading bytes into a MediaSignature by comparing them with fixed prefixes; the
 * first match wins, and no match, as with an empty head, gives None.
 */
#include "core/album/media_signature.h"

#include <array>

namespace ombrix {
namespace {

bool startsWith(QByteArrayView head, QByteArrayView prefix, qsizetype at = 0)
{
    // The size test keeps sliced() in range: WEBP at 8 needs 12 bytes, so a shorter head is no
    // match.
    return head.size() >= at + prefix.size() && head.sliced(at, prefix.size()) == prefix;
}

} // namespace

MediaSignature sniffMediaSignature(QByteArrayView head)
{
    if (startsWith(head, "\xFF\xD8\xFF"))
        return MediaSignature::Jpeg;
    // Has to run before the plain RIFF entry below, which would class WebP as OtherMedia.
    if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8))
        return MediaSignature::WebP;

    // Signatures holding a zero byte pass their length, since a view of a bare literal ends at the
    // first zero.
    static const std::array<QByteArrayView, 9> stills{
        "\x89PNG\r\n\x1A\n",           "GIF87a", "GIF89a",           QByteArrayView("II*\0", 4),
        QByteArrayView("MM\0*", 4),    "8BPS",   "\x76\x2F\x31\x01", "BM",
        QByteArrayView("\0\0\1\0", 4),
    };
    for (const auto &signature : stills) {
        if (startsWith(head, signature))
            return MediaSignature::StillImage;
    }

    // ISO base media (MP4, MOV, 3GP, HEIC; older QuickTime files open with
    // another box), RIFF (AVI, WAV), Matroska/WebM, MPEG program stream, Ogg,
    // FLAC, MP3 with ID3.
    static const std::array<QByteArrayView, 6> boxes{"ftyp", "moov", "mdat", "wide", "free", "skip"};
    // A box starts with its four-byte size, so its type is matched at offset 4.
    for (const auto &box : boxes) {
        if (startsWith(head, box, 4))
            return MediaSignature::OtherMedia;
    }
    static const std::array<QByteArrayView, 6> others{
        "RIFF", "\x1A\x45\xDF\xA3", QByteArrayView("\0\0\1\xBA", 4), "OggS", "fLaC", "ID3",
    };
    for (const auto &signature : others) {
        if (startsWith(head, signature))
            return MediaSignature::OtherMedia;
    }
    return MediaSignature::None;
}

} // namespace ombrix
