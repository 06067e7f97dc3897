/*
 * Loads and saves the preference map as two whole JSON files, a main one and a backup. load()
 * turns to the backup only when the main file has content that does not decode, and reports
 * through mustSave that the pair should be written again. save() replaces the main file first and
 * the backup second, so the two are not being replaced at the same time.
 */
#include "core/storage/preference_files.h"

#include "core/log/xlog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <optional>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("StorageUtils");

// Valid JSON with an array at the top counts as undecodable too, while "{}" decodes to an empty
// map and is no failure.
std::optional<QJsonObject> decode(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing file reads as empty.
bool readWhole(const QString &path, QByteArray *text, QString *error)
{
    QFile file(path);
    if (!file.exists()) {
        text->clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    *text = file.readAll();
    return true;
}

// The text goes to a temporary file that commit() renames over `path`; returning before that
// discards it and leaves the old file as it was.
QString writeAtomically(const QString &path, const QByteArray &text, const std::function<void()> &beforeRename)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
    if (beforeRename)
        beforeRename();
    if (!file.commit())
        return QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
    return {};
}

} // namespace

PreferenceFiles::PreferenceFiles(QString documentsFolder)
    : folder_(std::move(documentsFolder))
{
}

QString PreferenceFiles::mainPath() const
{
    return folder_ + QDir::separator() + containerName + QStringLiteral(".gs");
}

QString PreferenceFiles::backupPath() const
{
    return folder_ + QDir::separator() + containerName + QStringLiteral(".bak");
}

PreferenceFiles::Loaded PreferenceFiles::load() const
{
    Loaded loaded;
    QByteArray text;
    if (!readWhole(mainPath(), &text, &loaded.error))
        return loaded;
    if (text.isEmpty()) {
        loaded.mustSave = true;
        return loaded;
    }
    if (const auto values = decode(text)) {
        loaded.values = *values;
        return loaded;
    }

    XLog::d(QStringLiteral("Corrupted box, recovering backup file"), kTag);
    // Set before the backup is tried, so every way out from here asks for a new save.
    loaded.mustSave = true;
    QByteArray backup;
    QString ignored; // an unreadable backup is as good as an empty one here
    if (!readWhole(backupPath(), &backup, &ignored) || backup.trimmed().isEmpty())
        return loaded;
    if (const auto values = decode(backup))
        loaded.values = *values;
    else
        XLog::d(QStringLiteral("Can not recover Corrupted box"), kTag);
    return loaded;
}

QString PreferenceFiles::save(const QByteArray &text, const std::function<void()> &beforeRename) const
{
    if (!QDir().mkpath(folder_))
        return QStringLiteral("cannot create ") + folder_;
    // The backup is a copy of a main file that is already safely written.
    if (QString error = writeAtomically(mainPath(), text, beforeRename); !error.isEmpty())
        return error;
    // An error from here means the backup is not updated, although the main file already holds the
    // new text.
    return writeAtomically(backupPath(), text, {});
}

} // namespace ombrix
