#include "ui/settings/folder_choice.h"

#include "core/i18n/language_utils.h"
#include "core/storage/backup_folder_check.h"
#include "core/storage/backup_location.h"
#include "ui/dialog/question_box.h"
#include "ui/settings/settings_page.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>

namespace ombrix {

namespace {

QString refusalKey(BackupFolderCheck::Refusal refusal)
{
    switch (refusal) {
    case BackupFolderCheck::Refusal::CannotCreate:
        return QStringLiteral("settings_folder_cannot_create");
    case BackupFolderCheck::Refusal::NotWritable:
        return QStringLiteral("settings_folder_not_writable");
    case BackupFolderCheck::Refusal::InsideThumbnails:
        return QStringLiteral("settings_folder_inside_thumbnails");
    case BackupFolderCheck::Refusal::SystemFolder:
        return QStringLiteral("settings_folder_system");
    }
    return {};
}

} // namespace

FolderChoice::FolderChoice(const LanguageUtils &language, BackupLocation &location, StorageUtils &preferences,
                           QWidget *dialogParent, Refusals refusals)
    : QObject(dialogParent)
    , language_(language)
    , location_(location)
    , preferences_(preferences)
    , dialogParent_(dialogParent)
    , refusals_(refusals)
{
}

void FolderChoice::useCurrent()
{
    const QString folder = location_.current();
    // The path is the user's own, but may hold anything: shown as plain text.
    question_ = openQuestion({.title = language_.text(QStringLiteral("folder_use_confirm_title")),
                              .text = language_.text(QStringLiteral("folder_use_confirm_text"),
                                                     {{QStringLiteral("path"), QDir::toNativeSeparators(folder)}}),
                              .step = language_.text(QStringLiteral("folder_use_this")),
                              .stepRole = QMessageBox::AcceptRole,
                              .stepName = QStringLiteral("useThisFolder"),
                              .cancel = language_.text(QStringLiteral("folder_use_cancel"))},
                             dialogParent_, this, [this, folder] { tryFolder(folder); });
}

void FolderChoice::chooseAnother()
{
    QFileDialog *chooser = SettingsPage::makeFolderChooser(
        dialogParent_, language_.text(QStringLiteral("settings_choose_folder")), location_.current());
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &picked) {
        if (!picked.isEmpty())
            tryFolder(picked);
    });
    chooser->setWindowModality(Qt::WindowModal);
    question_ = chooser;
    chooser->open();
}

QString FolderChoice::refusal() const
{
    return refusal_ ? language_.text(refusalKey(*refusal_)) : QString();
}

QFuture<void> FolderChoice::tryFolder(const QString &folder)
{
    // Creating and probing the folder waits on its disk; the window must not.
    return QtConcurrent::run([folder, thumbnails = location_.thumbnailsFolder()] {
               return BackupFolderCheck::createAndMark(folder, thumbnails);
           })
        .then(this, [this](const BackupFolderCheck::Checked &checked) {
            refusal_ = checked.refusal;
            if (checked.folder)
                location_.choose(*checked.folder, checked.markerId, preferences_);
            emit tried();
            if (refusal_ && refusals_ == Refusals::InABox)
                showRefusal();
        });
}

void FolderChoice::showRefusal()
{
    auto *box = new QMessageBox(QMessageBox::Warning, language_.text(QStringLiteral("settings_choose_folder")),
                                refusal(), QMessageBox::NoButton, dialogParent_);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(
        box->addButton(language_.text(QStringLiteral("folder_refused_close")), QMessageBox::AcceptRole));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    question_ = box;
    box->open();
}

} // namespace ombrix
