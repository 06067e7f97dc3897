#pragma once

#include <QImage>
#include <QString>

namespace ombrix {

// What a tile of the recent backups shows for one stored file. Made on a
// worker: it reads the file.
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

    // Reads `path`: JPEGs decoded at a reduced scale by TurboJPEG, other still
    // formats through QImageReader at a reduced size. Files too large for a
    // preview, and anything that fails, give a tile without a picture.
    static RecentPreview make(const QString &path, int side);
};

// The orientation an EXIF APP1 segment (marker and length included) gives,
// 1–8; 1 when it names none or cannot be read.
int exifOrientation(QByteArrayView app1);

} // namespace ombrix
