#include "core/storage/backup_location.h"

#include "core/log/xlog.h"
#include "core/storage/backup_folder_check.h"
#include "core/storage/backup_folder_marker.h"
#include "core/storage/storage_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("BackupLocation");

// What a folder's marker says against the id kept for the folder.
std::optional<FolderProblem> problemAgainst(const BackupFolderMarker::Reading &reading, const QString &id)
{
    switch (reading.found) {
    case BackupFolderMarker::Found::NoFolder:
        return FolderProblem::Missing;
    case BackupFolderMarker::Found::NoMarker:
        return FolderProblem::NoMarker;
    case BackupFolderMarker::Found::Marker:
        break;
    }
    if (reading.id != id)
        return FolderProblem::OtherMarker;
    return std::nullopt;
}

} // namespace

BackupLocation::BackupLocation(QString defaultFolder, QString thumbnailsFolder, bool waitForPreferences)
    : default_(std::move(defaultFolder))
    , thumbnails_(std::move(thumbnailsFolder))
    , ready_(!waitForPreferences)
{
}

void BackupLocation::load(StorageUtils &preferences)
{
    QString chosen;
    if (const auto stored = preferences.read(folderKey); stored && !stored->isEmpty()) {
        const QString path = QDir::cleanPath(*stored);
        if (!QDir::isAbsolutePath(path) || BackupFolderCheck::isSystemFolder(path) ||
            BackupFolderCheck::insideThumbnails(path, thumbnails_))
            XLog::d(QStringLiteral("stored backup folder ignored: ") + XLog::outside(*stored), kTag);
        else if (path != QDir::cleanPath(default_))
            chosen = path;
    }
    QStringList past;
    if (const auto stored = preferences.read(pastFoldersKey)) {
        const QJsonArray list = QJsonDocument::fromJson(stored->toUtf8()).array();
        for (const QJsonValue &entry : list) {
            const QString path = QDir::cleanPath(entry.toString());
            if (!entry.isString() || !QDir::isAbsolutePath(path) || BackupFolderCheck::isSystemFolder(path) ||
                past.contains(path))
                continue;
            past << path;
        }
    }
    QHash<QString, QString> ids;
    if (const auto stored = preferences.read(folderIdsKey)) {
        const QJsonObject map = QJsonDocument::fromJson(stored->toUtf8()).object();
        for (auto entry = map.begin(); entry != map.end(); ++entry) {
            const QString path = QDir::cleanPath(entry.key());
            if (QDir::isAbsolutePath(path) && BackupFolderMarker::isValidId(entry.value().toString()))
                ids.insert(path, entry.value().toString());
        }
    }
    {
        const std::lock_guard lock(mutex_);
        chosen_ = chosen;
        sortByDate_ = preferences.read(sortByDateKey) == QStringLiteral("true");
        past_ = past;
        ids_ = ids;
        ready_ = true;
    }
    preferences_ = &preferences;
    if (!chosen.isEmpty())
        XLog::d(QStringLiteral("backup folder: ") + chosen, kTag);
    emit changed();
}

// Leaves preferences_ alone; as long as it is null, saveIds() returns without writing.
void BackupLocation::loadDefaults()
{
    {
        const std::lock_guard lock(mutex_);
        ready_ = true;
    }
    emit changed();
}

// Changes the state under the lock, then writes the folder, the history and the ids. From "/a"
// with no history, choosing "/b" makes past_ ["/a"]; going back to "/a" makes it ["/a", "/b"], and
// knownFolders() leaves out the repeated "/a".
void BackupLocation::choose(const QString &folder, const QString &markerId, StorageUtils &preferences)
{
    const QString path = QDir::cleanPath(folder);
    const bool toDefault = path == QDir::cleanPath(default_);
    {
        const std::lock_guard lock(mutex_);
        const QString previous = chosen_.isEmpty() ? QDir::cleanPath(default_) : chosen_;
        if (!previous.isEmpty() && previous != path && !past_.contains(previous))
            past_ << previous;
        chosen_ = toDefault ? QString() : path;
        // Without an id the old record must go too, or the folder would be held to a marker id
        // that no longer applies.
        if (markerId.isEmpty())
            ids_.remove(path);
        else
            ids_.insert(path, markerId);
    }
    preferences_ = &preferences;
    preferences.write(folderKey, path);
    savePast(preferences);
    saveIds();
    XLog::d(QStringLiteral("backup folder chosen: ") + path, kTag);
    emit changed();
}

// Writes the whole map as it is when the call runs, so several queued calls are harmless: the last
// one stores the latest ids.
void BackupLocation::saveIds()
{
    if (!preferences_)
        return;
    QJsonObject map;
    {
        const std::lock_guard lock(mutex_);
        for (auto entry = ids_.cbegin(); entry != ids_.cend(); ++entry)
            map.insert(entry.key(), entry.value());
    }
    preferences_->write(folderIdsKey, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
}

void BackupLocation::savePast(StorageUtils &preferences) const
{
    QJsonArray list;
    {
        const std::lock_guard lock(mutex_);
        for (const QString &folder : past_)
            list.append(folder);
    }
    preferences.write(pastFoldersKey, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

void BackupLocation::setSortByDate(bool on, StorageUtils &preferences)
{
    {
        const std::lock_guard lock(mutex_);
        // An unchanged setting causes neither a write nor a changed() signal.
        if (sortByDate_ == on)
            return;
        sortByDate_ = on;
    }
    preferences.write(sortByDateKey, on ? QStringLiteral("true") : QStringLiteral("false"));
    emit changed();
}

// Says nothing about whether the folder is there, and is empty when there is neither a choice nor
// a default.
QString BackupLocation::current() const
{
    const std::lock_guard lock(mutex_);
    return chosen_.isEmpty() ? default_ : chosen_;
}

bool BackupLocation::sortByDate() const
{
    const std::lock_guard lock(mutex_);
    return sortByDate_;
}

bool BackupLocation::ready() const
{
    const std::lock_guard lock(mutex_);
    return ready_;
}

// The current folder comes first, then the earlier ones in the order they were left, then the
// default if it is not yet listed.
QStringList BackupLocation::knownFolders() const
{
    const std::lock_guard lock(mutex_);
    QStringList folders;
    if (const QString current = chosen_.isEmpty() ? default_ : chosen_; !current.isEmpty())
        folders << current;
    for (const QString &folder : past_) {
        if (!folders.contains(folder))
            folders << folder;
    }
    if (!default_.isEmpty() && !folders.contains(QDir::cleanPath(default_)))
        folders << default_;
    return folders;
}

QString BackupLocation::markerId(const QString &folder) const
{
    const std::lock_guard lock(mutex_);
    return ids_.value(QDir::cleanPath(folder));
}

std::optional<QString> BackupLocation::markUploadFolder()
{
    QString folder;
    bool isDefault = false;
    {
        const std::lock_guard lock(mutex_);
        if (!ready_)
            return std::nullopt;
        isDefault = chosen_.isEmpty();
        folder = isDefault ? default_ : chosen_;
    }
    if (folder.isEmpty() || problemOf(QDir::cleanPath(folder), isDefault))
        return std::nullopt;
    return folder;
}

bool BackupLocation::markAndCheckAvailable()
{
    return markAndCheckAvailability(false).available();
}

FolderAvailability BackupLocation::markAndCheckAvailability(bool askWritable)
{
    QString folder;
    bool neverMarkedDefault = false;
    {
        const std::lock_guard lock(mutex_);
        folder = QDir::cleanPath(chosen_.isEmpty() ? default_ : chosen_);
        if (!ready_ || folder.isEmpty())
            return {folder};
        neverMarkedDefault = chosen_.isEmpty() && !ids_.contains(folder);
    }
    // The default folder before its first marker counts as available while
    // it is not there (the first upload makes it); once there (an upload made
    // it and could not mark it), it is used as an upload would.
    if (neverMarkedDefault && !QFileInfo(folder).isDir())
        return {folder};
    FolderAvailability state{folder, problemOf(folder, false)};
#ifdef Q_OS_UNIX
    // A drive mounted read-only keeps its marker; the first upload would fail.
    if (askWritable && state.available() && ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        state.problem = FolderProblem::NotWritable;
#else
    Q_UNUSED(askWritable);
#endif
    if (state.problem == FolderProblem::Missing || state.problem == FolderProblem::NoMarker) {
        if (const QString mountPoint = unmountedMountPointOf(folder); !mountPoint.isEmpty()) {
            state.problem = FolderProblem::DriveNotMounted;
            state.mountPoint = mountPoint;
        }
    }
    return state;
}

void BackupLocation::setMountTable(const QString &path)
{
    const std::lock_guard lock(mutex_);
    mountTable_ = path;
}

QString BackupLocation::unmountedMountPointOf(const QString &folder) const
{
    QString table;
    {
        const std::lock_guard lock(mutex_);
        table = mountTable_;
    }
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return BackupFolderMarker::unmountedMountPointOf(folder, file.readAll());
}

bool BackupLocation::markAndCheckFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    {
        const std::lock_guard lock(mutex_);
        const QString current = QDir::cleanPath(chosen_.isEmpty() ? default_ : chosen_);
        const bool known = path == current || path == QDir::cleanPath(default_) || past_.contains(path);
        if (!ready_ || path.isEmpty() || !known)
            return false;
    }
    return !problemOf(path, false);
}

std::optional<FolderProblem> BackupLocation::problemOf(const QString &folder, bool mayCreate)
{
    QString id;
    {
        const std::lock_guard lock(mutex_);
        id = ids_.value(folder);
    }
    if (id.isEmpty())
        return adopt(folder, mayCreate);
    return problemAgainst(BackupFolderMarker::read(folder), id);
}

std::optional<FolderProblem> BackupLocation::adopt(const QString &folder, bool mayCreate)
{
    using Found = BackupFolderMarker::Found;
    const std::lock_guard adopting(adopting_);
    QString recorded;
    bool isDefault = false;
    {
        const std::lock_guard lock(mutex_);
        recorded = ids_.value(folder);
        isDefault = !default_.isEmpty() && folder == QDir::cleanPath(default_);
    }
    const BackupFolderMarker::Reading reading = BackupFolderMarker::read(folder);
    if (!recorded.isEmpty()) // another check got here first
        return problemAgainst(reading, recorded);

    QString id;
    if (reading.found == Found::Marker) {
        // Marked in a run whose preferences were lost or never saved.
        if (reading.id.isEmpty())
            return FolderProblem::OtherMarker;
        id = reading.id;
    } else {
        if (reading.found == Found::NoFolder && !(isDefault && mayCreate))
            return FolderProblem::Missing;
        if (reading.found == Found::NoMarker && !isDefault && !BackupFolderMarker::mayAdopt(folder))
            return FolderProblem::NoMarker;
        if (reading.found == Found::NoFolder && !QDir().mkpath(folder)) {
            XLog::d(QStringLiteral("cannot create the backup folder ") + folder, kTag);
            return FolderProblem::NotWritable;
        }
        QString error;
        const std::optional<QString> written = BackupFolderMarker::write(folder, &error);
        if (!written) {
            XLog::d(QStringLiteral("cannot mark the backup folder: ") + error, kTag);
            return FolderProblem::NotWritable;
        }
        id = *written;
    }
    {
        const std::lock_guard lock(mutex_);
        ids_.insert(folder, id);
    }
    XLog::d(QStringLiteral("backup folder marked: ") + folder, kTag);
    // The preference map belongs to the main thread.
    QMetaObject::invokeMethod(
        this, [this] { saveIds(); }, Qt::QueuedConnection);
    return std::nullopt;
}

} // namespace ombrix
