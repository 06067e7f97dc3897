#pragma once

#include <QString>

namespace ombrix {

// The user's XDG autostart entry for this program: a desktop entry named
// after the app id in <config>/autostart/, which the desktop session runs at
// login with the `--autostart` flag.
class AutostartEntry {
public:
    // `configDir` is the user's configuration folder
    // (QStandardPaths::ConfigLocation); `program` the executable to start.
    AutostartEntry(QString configDir, QString program);

    QString filePath() const;

    // True when the session will start the program: the file exists and does
    // not carry one of the keys with which desktops switch an entry off.
    bool isEnabled() const;
    // Writes (or rewrites) the entry atomically. False if it could not be written.
    bool enable();
    // Removes the entry. True when no entry is left.
    bool disable();

    // The Exec value for `program` with the autostart flag, quoted and escaped
    // as desktop entries require.
    static QString execValue(const QString &program);

private:
    QString configDir_;
    QString program_;
};

} // namespace ombrix
