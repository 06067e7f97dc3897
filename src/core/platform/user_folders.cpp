/*
 * Looks up the documents folder through Qt and joins fixed subfolder names onto it, creating
 * nothing.
 */
#include "core/platform/user_folders.h"

#include <QStandardPaths>

namespace ombrix {

std::optional<QString> UserFolders::documents()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Passed on, an empty path would become "/Ombrix Desktop", at the root.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString UserFolders::backupFolder(const QString &documents)
{
    return documents + QStringLiteral("/Ombrix Desktop");
}

QString UserFolders::thumbnailsFolder(const QString &documents)
{
    return documents + QStringLiteral("/Amber Lens") + QStringLiteral("/Thumbnails/");
}

} // namespace ombrix
