#pragma once

#include "core/album/decode_budget.h"

#include <QImage>
#include <QString>

namespace ombrix {

// What a tile of the window's recent backups shows for one stored file: the
// picture decoded here, in the album layer, so that the window only shows
// it. Made on a worker: it reads the file, and waits for its share of the
// decode budget.
struct RecentPreview {
    enum class Kind {
        Photo, // a picture by its name
        Video, // a film by its name
        Other, // neither: shown by name, never opened
    };

    Kind kind = Kind::Other;
    // A square of `side` pixels cut from the middle of the picture, upright;
    // null when there is none (a video, or a picture that could not be read).
    QImage image;
    // Whether a click may hand the file to the desktop's default handler. Only
    // pictures and films by their extension: the name came from a phone, and
    // the handler an extension picks could run a program or a script.
    bool openable = false;

    // Reads `path`: JPEGs decoded at a reduced scale by TurboJPEG, turned as
    // their EXIF orientation says; other still formats through QImageReader
    // at a reduced size. Files beyond the preview limits of image_limits.h,
    // and anything that fails, give a tile without a picture. Each decode
    // holds its memory from the process's decode budget while it runs.
    static RecentPreview make(const QString &path, int side);
    // The same, drawing from `budget`.
    static RecentPreview makeWithin(DecodeBudget &budget, const QString &path, int side);
};

} // namespace ombrix
