#pragma once

#include <QString>

namespace ombrix {

// The file name under which the thumbnail of the stored file `savedPath` is
// kept: its last path component (slash and backslash both separate, trailing
// separators ignored) with "_thumbnail" put before the extension. The part
// before the LAST full stop is kept whole, so "x.1.jpg" and "x.2.jpg" get
// thumbnails of their own. A name without a full stop is used on both sides
// ("noext" -> "noext_thumbnail.noext").
//
// A name that would not fit the file system (255 bytes of UTF-8) keeps its
// extension; its stem is cut on a character boundary and followed by "~" and
// twelve hex digits of a hash of the whole name, so long names that share
// their beginning still get thumbnails of their own. Names that fit are
// never changed.
QString thumbnailFileName(const QString &savedPath);

} // namespace ombrix
