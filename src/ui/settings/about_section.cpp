#include "ui/settings/about_section.h"

#include "core/i18n/language_utils.h"
#include "core/platform/backup_folder_opener.h"
#include "core/platform/uri_opener.h"
#include "core/storage/backup_location.h"
#include "ui/activity/elided_label.h"
#include "ui/app/app_theme.h"
#include "core/control/launch_options.h"
#include "ui/widgets/icon_text_row.h"
#include "ui/widgets/normal_button.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace ombrix {

AboutSection::AboutSection(const LanguageUtils &language, AppServices services, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , services_(std::move(services))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *title =
        new IconTextRow(QStringLiteral("assets/images/ic_info.png"), QSize(16, 16),
                        language_.text(QStringLiteral("about_title")), 24, IconTextRow::TextFit::Natural, this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    layout->addWidget(title);
    for (const QString &line : {LaunchOptions::versionText(), language_.text(QStringLiteral("about_licence"))}) {
        auto *label = new QLabel(line, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        AppTheme::setTextColour(label, AppTheme::colours().rowText);
        layout->addWidget(label);
    }
    if (services_.location)
        addPlace(QStringLiteral("about_backup_folder"), QStringLiteral("openBackupFolder"),
                 services_.location->current(), [this] {
                     if (services_.backupFolder)
                         services_.backupFolder->openFinder();
                 });
    if (!services_.catalogueFile.isEmpty())
        addPlace(QStringLiteral("about_catalogue"), QStringLiteral("openCatalogueFolder"), services_.catalogueFile,
                 [this] { openFolderOf(services_.catalogueFile); });
    if (!services_.preferencesFile.isEmpty())
        addPlace(QStringLiteral("about_preferences"), QStringLiteral("openPreferencesFolder"),
                 services_.preferencesFile, [this] { openFolderOf(services_.preferencesFile); });
}

void AboutSection::addPlace(const QString &key, const QString &objectName, const QString &path,
                            std::function<void()> open)
{
    const QString name = language_.text(key);
    auto *caption = new QLabel(name, this);
    caption->setTextFormat(Qt::PlainText);
    AppTheme::setTextColour(caption, AppTheme::colours().text);
    auto *line = new QWidget(this);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *where = new ElidedLabel(line);
    where->setFullText(QDir::toNativeSeparators(path));
    AppTheme::setTextColour(where, AppTheme::colours().rowText);
    row->addWidget(where, 1);
    auto *button =
        new NormalButton(language_.text(QStringLiteral("about_open")), false, std::nullopt, std::move(open), line);
    button->setObjectName(objectName);
    // Every place's button shows "Open"; a screen reader says which.
    button->setAccessibleName(language_.text(QStringLiteral("about_open_named"), {{QStringLiteral("place"), name}}));
    button->setDescription(QDir::toNativeSeparators(path));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(button);
    layout()->addWidget(caption);
    layout()->addWidget(line);
    places_ << name + QStringLiteral(" | ") + QDir::toNativeSeparators(path);
}

void AboutSection::openFolderOf(const QString &path) const
{
    // The folder, not the file: the catalogue and the preferences are the
    // program's own, and their "default application" would be a guess.
    if (services_.files)
        services_.files->open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QStringList AboutSection::shownPlaces() const
{
    return places_;
}

} // namespace ombrix
