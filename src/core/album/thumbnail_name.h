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
//
// `place` tells apart files of the same name in different folders: empty for
// a file directly in the current backup folder (whose thumbnails keep the
// plain name above), otherwise the file's path relative to the backup folder
// that holds it (a month folder: "2023/01/IMG_0001.JPG"), or for an earlier
// backup folder its whole path. Its hash (twelve hex digits of XXH3) follows
// the stem after "~": "IMG_0001~1a2b3c4d5e6f_thumbnail.JPG".
QString thumbnailFileName(const QString &savedPath, const QString &place = {});

} // namespace ombrix
