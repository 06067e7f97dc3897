#include "ui/sidebar/open_library_button.h"

#include "core/i18n/language_utils.h"
#include "core/platform/backup_folder_opener.h"

namespace ombrix {

OpenLibraryButton::OpenLibraryButton(const LanguageUtils &language, BackupFolderOpener *backupFolder, QWidget *parent)
    : NormalButton(
          language.text(QStringLiteral("open_library")), true, QStringLiteral("assets/images/ic_folder.png"),
          [this] { _openFinder(); }, parent)
    , backupFolder_(backupFolder)
{
    setObjectName(QStringLiteral("openLibrary"));
    setDescription(language.text(QStringLiteral("open_library_description")));
}

// Not awaited: each tap starts a run of its own, and the run belongs to the
// opener, which outlives this button.
void OpenLibraryButton::_openFinder()
{
    if (backupFolder_)
        backupFolder_->openFinder();
}

} // namespace ombrix
