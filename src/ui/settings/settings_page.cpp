#include "ui/settings/settings_page.h"

#include "ui/activity/elided_label.h"
#include "ui/app/app_theme.h"
#include "core/i18n/language_utils.h"
#include "ui/settings/about_section.h"
#include "ui/settings/folder_choice.h"
#include "ui/settings/locale_entry.h"
#include "ui/settings/paired_phone_list.h"
#include "ui/settings/check_now_row.h"
#include "ui/settings/program_rows.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"
#include "ui/widgets/icon_text_row.h"
#include "ui/widgets/normal_button.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/icon_button.h"

#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace ombrix {

SettingsPage::SettingsPage(LanguageUtils &language, std::function<void()> back, AppServices services, QWidget *parent)
    : Page(parent)
    , language_(language)
    , back_(std::move(back))
    , services_(std::move(services))
    , location_(services_.location)
    , preferences_(services_.preferences)
{
    // The page covers the one below it while it slides in.
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each build's column goes in here.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its controls take the focus, not the area; it scrolls to the focused one.
    scroll_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll_);
    // The preferences are read after the page is built, and the folder may
    // be chosen from elsewhere.
    if (location_)
        connect(location_, &BackupLocation::changed, this, &SettingsPage::refreshFolder);
    if (location_ && preferences_) {
        // The same steps as the home page's folder notice; its refusal is
        // shown under the folder.
        choice_ = new FolderChoice(language_, *location_, *preferences_, this);
        connect(choice_, &FolderChoice::tried, this, &SettingsPage::refreshFolder);
    }
    // Esc goes back from anywhere in the window while this page is on show
    // (a hidden page's shortcut is off).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (const auto back = back_)
            back();
    });
    build();
}

void SettingsPage::build()
{
    QVBoxLayout *items = beginColumn(spacing);

    auto *back = new IconButton(QStringLiteral("assets/images/ic_back.png"), QSize(16, 16),
                                language_.text(QStringLiteral("back")), back_, column());
    back->setObjectName(QStringLiteral("back"));
    items->addWidget(back, 0, Qt::AlignLeft);
    auto *title =
        new IconTextRow(QStringLiteral("assets/images/ic_language.png"), QSize(16, 16),
                        language_.text(QStringLiteral("language_title")), 24, IconTextRow::TextFit::Natural, column());
    title->setObjectName(QStringLiteral("languageTitle"));
    items->addWidget(title);
    // Every language built in, by its own name, the same whatever the
    // interface language.
    for (const AppStrings::Language &entry : AppStrings::languages())
        items->addWidget(new LocaleEntry(language_, entry.name, entry.tag, column()));

    if (location_) {
        auto *folderTitle = new IconTextRow(QStringLiteral("assets/images/ic_folder.png"), QSize(16, 16),
                                            language_.text(QStringLiteral("settings_backup_folder")), 24,
                                            IconTextRow::TextFit::Natural, column());
        folderTitle->setObjectName(QStringLiteral("backupFolderTitle"));
        items->addWidget(folderTitle);

        folder_ = new ElidedLabel(column());
        folder_->setObjectName(QStringLiteral("backupFolderPath"));
        AppTheme::setTextColour(folder_, AppTheme::colours().rowText);
        items->addWidget(folder_);
        auto *change = new NormalButton(
            language_.text(QStringLiteral("settings_change_folder")), false, std::nullopt, [this] { chooseFolder(); },
            column());
        change->setObjectName(QStringLiteral("changeFolder"));
        change->setDescription(language_.text(QStringLiteral("settings_change_folder_description")));
        items->addWidget(change);
        refusal_ = new QLabel(column());
        refusal_->setTextFormat(Qt::PlainText);
        refusal_->setWordWrap(true);
        AppTheme::setTextColour(refusal_, AppTheme::colours().refusal);
        items->addWidget(refusal_);

        sortByDate_ = new CheckBox(language_.text(QStringLiteral("settings_sort_by_date")), column());
        sortByDate_->setObjectName(QStringLiteral("sortByDate"));
        connect(sortByDate_, &QCheckBox::toggled, this, &SettingsPage::setSortByDate);
        items->addWidget(sortByDate_);
        refreshFolder();
    }
    if (services_.checker)
        items->addWidget(new CheckNowRow(language_, *services_.checker, column()));
    if (services_.autostart || services_.quit)
        items->addWidget(new ProgramRows(language_, services_.autostart, services_.quit, column()));
    if (services_.phones)
        items->addWidget(new PairedPhoneList(language_, *services_.phones, column()));
    items->addWidget(new AboutSection(language_, services_, column()));
    items->addStretch(1);

    endColumn();
}

void SettingsPage::placeColumn(QWidget *column)
{
    // The last column is on its way out already (beginColumn); the scroll
    // area must not delete it a second time.
    scroll_->takeWidget();
    scroll_->setWidget(column);
}

void SettingsPage::scrollToEnd()
{
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
}

void SettingsPage::refreshFolder()
{
    if (!location_ || !folder_)
        return;
    folder_->setFullText(QDir::toNativeSeparators(location_->current()));
    // Worded again on each call: the page is built again in a new language.
    const QString refusal = choice_ ? choice_->refusal() : QString();
    refusal_->setText(refusal);
    refusal_->setHidden(refusal.isEmpty());
    const QSignalBlocker quiet(sortByDate_);
    sortByDate_->setChecked(location_->sortByDate());
}

QFileDialog *SettingsPage::makeFolderChooser(QWidget *parent, const QString &title, const QString &folder)
{
    auto *chooser = new QFileDialog(parent, title, folder);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    // Qt's own chooser rather than the desktop's: it speaks the interface
    // language (a desktop's chooser speaks the desktop's) and wears the
    // window's colours.
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    return chooser;
}

void SettingsPage::chooseFolder()
{
    if (choice_)
        choice_->chooseAnother();
}

QFuture<void> SettingsPage::tryFolder(const QString &folder)
{
    return choice_ ? choice_->tryFolder(folder) : QtFuture::makeReadyFuture();
}

QString SettingsPage::folderText() const
{
    return folder_ ? folder_->fullText() : QString();
}

QString SettingsPage::refusalText() const
{
    return refusal_ && !refusal_->isHidden() ? refusal_->text() : QString();
}

bool SettingsPage::sortsByDate() const
{
    return sortByDate_ && sortByDate_->isChecked();
}

void SettingsPage::setSortByDate(bool on)
{
    if (location_ && preferences_)
        location_->setSortByDate(on, *preferences_);
    refreshFolder();
}

} // namespace ombrix
