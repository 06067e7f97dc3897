#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace ombrix {

// The two files of the preference container in the documents folder: the
// main file and its backup, each holding the whole map as one JSON object.
// Both are read and written whole, off the main thread.
class PreferenceFiles {
public:
    static inline const QString containerName = QStringLiteral("OmbrixStorage");

    explicit PreferenceFiles(QString documentsFolder);

    QString mainPath() const;   // "<documents>/OmbrixStorage.gs"
    QString backupPath() const; // "<documents>/OmbrixStorage.bak"

    struct Loaded {
        QJsonObject values;
        // The files must be written again: the main file was empty or missing,
        // or its content had to be recovered.
        bool mustSave = false;
        // Set when the main file exists but cannot be read; nothing else is valid then.
        QString error;
    };
    // An undecodable main file is replaced by the backup's content, or by an
    // empty map when the backup is empty or undecodable too.
    Loaded load() const;

    // Writes `text` to the main file and then to the backup, each through a
    // temporary file renamed over the old one, so a crash at any moment leaves
    // each file either old or new, never cut. `beforeRename` runs between
    // writing the main file's temporary copy and renaming it (a seam for
    // interrupting a save). Returns an error text, empty on success.
    QString save(const QByteArray &text, const std::function<void()> &beforeRename = {}) const;

private:
    QString folder_;
};

} // namespace ombrix
