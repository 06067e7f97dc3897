#pragma once

#include "ui/navigation/page.h"

#include <QFuture>
#include <QPointer>

#include <functional>

class QCheckBox;
class QFileDialog;
class QLabel;

namespace ombrix {

class BackupLocation;
class ElidedLabel;
class LanguageUtils;
class StorageUtils;

// Switches the interface language, and says where uploads land: the backup
// folder (with a way to choose another) and whether they are sorted into
// month folders. `back` closes the page: its page stack goes back one step.
// Without a location (a test that does not need it) the folder rows are left out.
class SettingsPage : public Page {
    Q_OBJECT
public:
    static constexpr int spacing = 16;

    SettingsPage(LanguageUtils &language, std::function<void()> back, BackupLocation *location = nullptr,
                 StorageUtils *preferences = nullptr, QWidget *parent = nullptr);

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

private:
    void chooseFolder();
    void refreshFolder();

    LanguageUtils &language_;
    std::function<void()> back_;
    BackupLocation *location_;
    StorageUtils *preferences_;
    QPointer<ElidedLabel> folder_;
    QPointer<QLabel> refusal_;
    QPointer<QCheckBox> sortByDate_;
    QString refusalKey_; // the text shown under the folder, kept across a language change
};

} // namespace ombrix
