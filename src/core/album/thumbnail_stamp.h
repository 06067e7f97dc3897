#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ombrix {

// What a stored file looked like when it was read: a thumbnail made from it
// is current while the file still looks the same.
struct SourceState {
    qint64 size = -1;
    qint64 modifiedMs = 0; // since the epoch
    bool operator==(const SourceState &) const = default;
};

// The state of the regular file at `path`; absent when there is none.
std::optional<SourceState> sourceStateOf(const QString &path);
// The state of the open file `fd` (what is being read, whatever its path
// names by now); absent when it cannot be told.
std::optional<SourceState> sourceStateOfOpenFile(int fd);

// A thumbnail carries the state its source had when it was made, in an
// extended attribute of its own file, set before the file is renamed into
// place. Where the file system keeps no such attributes (or on a platform
// without them) nothing is written and nothing is read back: the thumbnail is
// then judged by its time of modification alone (see thumbnail_service.cpp).
bool writeSourceStamp(int fd, const SourceState &state);
std::optional<SourceState> readSourceStamp(const QString &thumbnailPath);

} // namespace ombrix
