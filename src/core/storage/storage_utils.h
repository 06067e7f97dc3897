#pragma once

#include "core/storage/preference_files.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <optional>

namespace ombrix {

// The preference store: text keys → text values, kept in memory and saved to
// the preference files in the documents folder. Loading touches the disk, so
// it is asynchronous and started only once the window's first frame is up.
class StorageUtils {
public:
    // `documentsFolder` absent: the platform reports none, so nothing can be
    // loaded or saved; values still hold in memory for the run.
    explicit StorageUtils(std::optional<QString> documentsFolder = std::nullopt);
    ~StorageUtils();
    StorageUtils(const StorageUtils &) = delete;
    StorageUtils &operator=(const StorageUtils &) = delete;

    // Loads the main file (recovering from the backup when it cannot be
    // decoded). Throws when the store cannot be loaded; nothing is saved then,
    // so a file that could not be read is never overwritten.
    QCoro::Task<> init();

    // The latest value written, saved or not.
    std::optional<QString> read(const QString &key) const;
    // Readable at once. Writes made in one turn of the event loop are saved
    // together afterwards, one save at a time in order; before the store has
    // loaded they are kept and saved once it has.
    void write(const QString &key, const QString &value);
    QStringList getKeys() const;

    // Ends when every write made so far is on disk (or its save has failed).
    QCoro::Task<> saved();
    // The main preference file; absent without a documents folder.
    std::optional<QString> filePath() const;

    // How many saves have been started (each writes both files).
    int saveCount() const { return saveCount_; }

private:
    void _scheduleSave();
    void _save();

    std::optional<PreferenceFiles> files_;
    QJsonObject values_;
    bool loaded_ = false;
    QSet<QString> writtenBeforeLoad_;
    bool saveScheduled_ = false;
    int saveCount_ = 0;
    // One thread: loads and saves run one at a time, in the order they were started.
    QThreadPool disk_;
    QFuture<void> lastSave_;
    QObject context_;
};

} // namespace ombrix
