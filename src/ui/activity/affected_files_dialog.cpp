#include "ui/activity/affected_files_dialog.h"

#include "core/check/backup_checker.h"
#include "core/i18n/language_utils.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ombrix {

AffectedFilesDialog::AffectedFilesDialog(const LanguageUtils &language, QWidget *parent)
    : QDialog(parent)
    , language_(language)
{
    setWindowTitle(language_.text(QStringLiteral("affected_title")));
    setAccessibleName(windowTitle());
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("affectedFiles"));
    table_->setAccessibleName(windowTitle());
    table_->setHorizontalHeaderLabels(
        {language_.text(QStringLiteral("affected_name")), language_.text(QStringLiteral("affected_folder")),
         language_.text(QStringLiteral("affected_problem")), language_.text(QStringLiteral("affected_sent_again"))});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    // What is wrong stays in sight: the folder gives way, shortened in the
    // middle, rather than push the last columns out of the dialog.
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    QHeaderView *header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(language_.text(QStringLiteral("affected_close")));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(520, 320);
}

void AffectedFilesDialog::open(check::BackupChecker &checker, const LanguageUtils &language, QWidget *parent)
{
    auto *dialog = new AffectedFilesDialog(language, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<AffectedFilesDialog> shown(dialog);
    checker.affected().then(dialog, [shown](const std::vector<database::CheckRecords::Affected> &files) {
        if (shown)
            shown->show(files);
    });
    dialog->QDialog::open();
}

void AffectedFilesDialog::show(const std::vector<database::CheckRecords::Affected> &files)
{
    table_->setRowCount(int(files.size()));
    int row = 0;
    for (const database::CheckRecords::Affected &file : files) {
        const QFileInfo path(file.savedPath);
        // QTableWidgetItem shows its text as it is: no markup is read.
        const QString cells[] = {
            path.fileName(),
            path.path(),
            language_.text(file.state == database::CheckState::Missing ? QStringLiteral("affected_is_missing")
                                                                       : QStringLiteral("affected_is_damaged")),
            language_.text(file.resent ? QStringLiteral("affected_yes") : QStringLiteral("affected_not_yet")),
        };
        for (int column = 0; column < 4; ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
}

} // namespace ombrix
