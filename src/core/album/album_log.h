#pragma once

#include <QString>

#include <optional>

namespace ombrix {

// The catalogue, the stored files and the thumbnails write under one tag, the
// one the album service they came from wrote under: a request's lines stay
// together in a log, and whoever searches old logs finds them still.
inline QString albumLogTag()
{
    return QStringLiteral("AlbumService");
}

// A text that may be absent, as the log writes it.
inline QString orNull(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

} // namespace ombrix
