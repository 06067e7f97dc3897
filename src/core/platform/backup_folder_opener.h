#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace ombrix {

class UriOpener;

// Opens the backup folder in the system's file browser, creating it first when
// nothing has been uploaded yet. Lives as long as the process, so a run started
// by a tap survives the button that started it (a language switch rebuilds the
// button mid-run).
class BackupFolderOpener {
public:
    using DocumentsFolder = std::function<std::optional<QString>()>;
    // The folder the user chose instead of the default one; empty: none.
    using ChosenFolder = std::function<QString()>;

    BackupFolderOpener(DocumentsFolder documents, UriOpener &opener, ChosenFolder chosen = {});

    // One run: every call is independent of any run still in progress. Nothing
    // is shown to the user; each outcome is logged.
    QCoro::Task<> openFinder();

    // The documents folder, a separator, "Ombrix Desktop" and a trailing
    // separator, with the platform's own separator.
    static QString folderPath(const QString &documents);

private:
    QCoro::Task<> launch(QString path);

    DocumentsFolder documents_;
    ChosenFolder chosen_;
    UriOpener &opener_;
};

} // namespace ombrix
