// What the program reads back from files it keeps, or that the system keeps,
// each on the bytes after the first, whose value picks one (modulo 3):
// 0. a backup folder's marker (BackupFolderMarker::idFrom); property: an id
//    or nothing, never something else, and an id reads back from the form
//    the marker is written in;
// 1. the mount table (BackupFolderMarker::fstabMountPointOf), the folder on
//    the first line, the table after it; properties: an absolute, clean
//    mount point other than "/" that the folder is or lies below, or
//    nothing; the same whatever the order of the table's lines; the mount
//    point's own is itself;
// 2. the backup folder's stored choice, the folders chosen before and the
//    markers' ids (BackupLocation::load), the three texts split at 0xFF
//    bytes; properties: every known folder absolute, clean, not a system
//    folder and known once; every id valid; and what the location saves
//    reads back as the same folders and ids. Every log line clean.
#include "log_check.h"

#include "core/storage/backup_folder_marker.h"
#include "core/storage/backup_folder_check.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"

#include <QDir>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ombrix;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_storage_files: %s\n", why);
    std::abort();
}

void marker(const QByteArray &bytes)
{
    const QString id = BackupFolderMarker::idFrom(bytes);
    if (!id.isEmpty() && !BackupFolderMarker::isValidId(id))
        fail("a marker gave something that is not an id");
    if (!id.isEmpty() && BackupFolderMarker::idFrom(id.toLatin1() + '\n') != id)
        fail("an id does not read back from its marker");
}

void fstab(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    const QString folder = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    const QByteArray table = end < 0 ? QByteArray() : bytes.mid(end + 1);
    const QString found = BackupFolderMarker::fstabMountPointOf(folder, table);
    if (found.isEmpty())
        return;
    const QString path = QDir::cleanPath(folder);
    if (!found.startsWith(QLatin1Char('/')) || found == QStringLiteral("/") || QDir::cleanPath(found) != found)
        fail("a mount point that is not an absolute, clean path other than the root");
    if (path != found && !path.startsWith(found + QLatin1Char('/')))
        fail("a mount point the folder does not lie below");
    QList<QByteArray> lines = table.split('\n');
    std::reverse(lines.begin(), lines.end());
    if (BackupFolderMarker::fstabMountPointOf(folder, lines.join('\n')) != found)
        fail("the mount point depends on the order of the table");
    if (BackupFolderMarker::fstabMountPointOf(found, table) != found)
        fail("a mount point is not its own");
}

const QString kDefault = QStringLiteral("/home/owner/Documents/Ombrix");
const QString kThumbnails = QStringLiteral("/home/owner/.cache/ombrix/thumbnails");

void checkKnown(const BackupLocation &location)
{
    const QStringList folders = location.knownFolders();
    for (const QString &folder : folders) {
        if (!QDir::isAbsolutePath(folder) || QDir::cleanPath(folder) != folder)
            fail("a known folder that is not an absolute, clean path");
        if (BackupFolderCheck::isSystemFolder(folder))
            fail("a system folder among the known ones");
        if (folders.count(folder) != 1)
            fail("a folder known twice");
        const QString id = location.markerId(folder);
        if (!id.isEmpty() && !BackupFolderMarker::isValidId(id))
            fail("a stored marker id that is not one");
    }
}

void storedLists(const QByteArray &bytes)
{
    // No documents folder: the store stays in memory, nothing is written.
    static StorageUtils preferences;
    const QList<QByteArray> texts = bytes.split('\xff');
    const QString keys[] = {BackupLocation::folderKey, BackupLocation::pastFoldersKey, BackupLocation::folderIdsKey};
    for (qsizetype i = 0; i < 3; ++i)
        preferences.write(keys[i], QString::fromUtf8(texts.value(i)));

    BackupLocation location(kDefault, kThumbnails, true);
    location.load(preferences);
    checkKnown(location);
    const QStringList folders = location.knownFolders();
    const QString current = location.current();
    location.choose(current, location.markerId(current), preferences);
    if (location.knownFolders() != folders)
        fail("choosing the current folder again changed the known ones");

    BackupLocation again(kDefault, kThumbnails, true);
    again.load(preferences);
    if (again.current() != current || again.knownFolders() != folders)
        fail("the saved folders do not read back as they were");
    for (const QString &folder : folders) {
        if (again.markerId(folder) != location.markerId(folder))
            fail("a saved marker id does not read back as it was");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(ombrix::fuzzcheck::checkLogLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        marker(bytes);
        break;
    case 1:
        fstab(bytes);
        break;
    default:
        storedLists(bytes);
        break;
    }
    return 0;
}
