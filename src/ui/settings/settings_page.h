#pragma once

#include "core/storage/backup_location.h"
#include "ui/app/app_services.h"
#include "ui/navigation/page.h"

#include <QFuture>
#include <QPointer>

#include <functional>

class QCheckBox;
class QFileDialog;
class QLabel;
class QScrollArea;

namespace ombrix {

class BackupLocation;
class ElidedLabel;
class FolderChoice;
class LanguageUtils;
class StorageUtils;

// Switches the interface language, and says where uploads land: the backup
// folder (with a way to choose another) and whether they are sorted into
// month folders. Below: start at login and quit (for desktops without a
// tray), and the paired phones, each of which can be forgotten. `back` closes
// the page: its page stack goes back one step. The column scrolls when it is
// taller than the window. Rows whose collaborator is absent (a test that does
// not need it) are left out.
class SettingsPage : public Page {
    Q_OBJECT
public:
    static constexpr int spacing = 16;

    SettingsPage(LanguageUtils &language, std::function<void()> back, AppServices services = {},
                 QWidget *parent = nullptr);

    void build() override;

    // Checks `folder` off the main thread and makes it the backup folder, or
    // shows why it cannot be. What "Change…" does with the chooser's answer.
    QFuture<void> tryFolder(const QString &folder);

    // The chooser "Change…" opens: Qt's own, asking for a folder, deleted
    // once closed.
    static QFileDialog *makeFolderChooser(QWidget *parent, const QString &title, const QString &folder);

    // What the rows show now.
    QString folderText() const;
    QString refusalText() const;
    bool sortsByDate() const;
    void setSortByDate(bool on);
    // Scrolls the column to its end (the paired phones).
    void scrollToEnd();

protected:
    void placeColumn(QWidget *column) override;

private:
    void chooseFolder();
    void refreshFolder();

    LanguageUtils &language_;
    std::function<void()> back_;
    AppServices services_;
    BackupLocation *location_;
    StorageUtils *preferences_;
    QScrollArea *scroll_ = nullptr;
    QPointer<ElidedLabel> folder_;
    QPointer<QLabel> refusal_;
    QPointer<QCheckBox> sortByDate_;
    QPointer<FolderChoice> choice_; // "Change…", with a folder and preferences to change
};

} // namespace ombrix
