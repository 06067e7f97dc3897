#pragma once

#include <QString>

#include <optional>

namespace ombrix {

// The path to use for `path` when it lies inside `folder`, absent when it
// does not. Both are resolved the way the file system will resolve them when
// the file is opened: ".." and symbolic links included, so neither a record
// edited by hand ("/etc/passwd", ".../Ombrix Desktop/../x") nor a link placed
// in the folder can lead outside it. A path whose file does not exist (yet) is
// resolved through its folder, so a deleted file still maps to a path inside
// and its answer is "not found" rather than "refused".
//
// Touches the file system (it may stall on a network folder): call it off
// the main thread.
std::optional<QString> resolveInsideFolder(const QString &folder, const QString &path);

// The same, with the resolved path's part below `folder` ("2023/01/a.jpg").
struct ResolvedInside {
    QString path;
    QString relative;
};
std::optional<ResolvedInside> resolveBelowFolder(const QString &folder, const QString &path);

} // namespace ombrix
