#pragma once

#include <QByteArrayView>

namespace ombrix {

// What the first bytes of a file say it holds.
enum class MediaSignature {
    None, // no signature we know
    Jpeg,
    WebP,
    StillImage, // PNG, GIF, TIFF, PSD, OpenEXR, BMP, ICO
    OtherMedia, // video, audio and containers: never decoded as pictures
};

// Enough leading bytes for every signature below.
inline constexpr qsizetype kSignatureBytes = 16;

MediaSignature sniffMediaSignature(QByteArrayView head);

} // namespace ombrix
