#pragma once

#include "core/album/image_limits.h"

#include <QString>

#include <optional>

namespace ombrix {

// The name an uploaded file is stored under, made from the filename the phone
// sent. Everything here is pure text work; nothing touches the disk.
class UploadFileName {
public:
    // Longest name, in UTF-8 bytes, that the common file systems accept:
    // the same bound as a thumbnail's name.
    static constexpr qsizetype kMaxBytes = image_limits::kMaxFileNameBytes;

    // The name to store `sent` under: as sent but for the direction controls
    // a phone's text never keeps (isDirectionControl), then its last path
    // component (after "/" or "\"), "1.jpg" when there is none, control
    // characters, byte order marks
    // and the characters Windows forbids replaced by "_", shortened on a
    // character boundary to kMaxBytes keeping its extension. A name that
    // looks like one of the transport's own temporary files gets its leading
    // dot replaced, so the start-up clean-up can never take a user's file for
    // one of them; so does the backup folder's marker name.
    static QString fromPhone(const std::optional<QString> &sent);

    // The n-th candidate for `name` (n >= 1): the name itself, then
    // "<stem> (2).<ext>", "<stem> (3).<ext>", ..., the stem shortened when
    // needed so the candidate still fits kMaxBytes. The stem is the name
    // before its last full stop; a leading full stop (a hidden file's) is
    // part of the stem, and a name without an extension gets the suffix appended.
    static QString candidate(const QString &name, int n);

    // True for the names TempFileWriter gives a file while it streams in.
    static bool isTemporaryFileName(const QString &name);
};

} // namespace ombrix
