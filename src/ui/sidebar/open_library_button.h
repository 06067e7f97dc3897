#pragma once

#include "ui/widgets/normal_button.h"

namespace ombrix {

class BackupFolderOpener;
class LanguageUtils;

// The side bar's first item: opens the backup folder. Always drawn selected.
class OpenLibraryButton : public NormalButton {
    Q_OBJECT
public:
    OpenLibraryButton(const LanguageUtils &language, BackupFolderOpener *backupFolder, QWidget *parent = nullptr);

private:
    void _openFinder();

    BackupFolderOpener *backupFolder_;
};

} // namespace ombrix
