#include "core/album/folder_containment.h"

#include <QDir>
#include <QFileInfo>

namespace ombrix {
namespace {

#if defined(Q_OS_WIN)
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// Symbolic links and ".." resolved by the file system where the path exists;
// where it does not, its nearest existing folder is, and the rest is cleaned
// lexically (nothing there can be opened through a link that is not there).
QString resolved(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString existing = absolute;
    QString rest;
    for (;;) {
        const QFileInfo info(existing);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
        const QString parent = info.path();
        if (parent == existing)
            return absolute; // not even the root is there
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        existing = parent;
    }
}

} // namespace

std::optional<ResolvedInside> resolveBelowFolder(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty())
        return std::nullopt;
    QString root = resolved(folder);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QString target = resolved(path);
    if (target.size() <= root.size() || !target.startsWith(root, kPathCase))
        return std::nullopt;
    return ResolvedInside{target, target.mid(root.size())};
}

std::optional<QString> resolveInsideFolder(const QString &folder, const QString &path)
{
    if (auto inside = resolveBelowFolder(folder, path))
        return inside->path;
    return std::nullopt;
}

} // namespace ombrix
