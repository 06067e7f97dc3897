#pragma once

#include "core/storage/backup_folder_check.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace ombrix {

class BackupLocation;
class LanguageUtils;
class StorageUtils;

// The steps the window offers when the backup folder takes no uploads: take
// the folder as it is (after a question naming it), or choose another in the
// folder chooser. Either checks the folder on a worker and makes it the
// backup folder with a new marker.
class FolderChoice : public QObject {
    Q_OBJECT
public:
    // Where a refused folder's reason is shown: beside the folder by whoever
    // hears `tried` (the settings page), or, where nothing shows it, in a box
    // of its own over `dialogParent` (the home page's folder notice).
    enum class Refusals { ShownByOwner, InABox };

    FolderChoice(const LanguageUtils &language, BackupLocation &location, StorageUtils &preferences,
                 QWidget *dialogParent, Refusals refusals = Refusals::ShownByOwner);

    // Asks "Use this folder?" naming the current folder; on yes, marks it.
    void useCurrent();
    // Opens the folder chooser.
    void chooseAnother();

    // The open question or refusal box, while it is open (tests answer it).
    QWidget *question() const { return question_; }
    // The last check's refusal as the settings page words it, in the
    // language in force; empty when none.
    QString refusal() const;
    // Checks `folder` and makes it the backup folder when it passes.
    QFuture<void> tryFolder(const QString &folder);

signals:
    // A check has ended, chosen or refused.
    void tried();

private:
    void showRefusal();

    const LanguageUtils &language_;
    BackupLocation &location_;
    StorageUtils &preferences_;
    QWidget *dialogParent_;
    Refusals refusals_;
    QPointer<QWidget> question_;
    std::optional<BackupFolderCheck::Refusal> refusal_;
};

} // namespace ombrix
