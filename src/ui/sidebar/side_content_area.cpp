#include "sidebar/side_content_area.h"

#include "activity/activity_section.h"
#include "app/app_theme.h"
#include "common/dependency_container.h"
#include "connection/backup_activity.h"
#include "i18n/language_utils.h"
#include "sidebar/device_list_widget.h"
#include "sidebar/open_library_button.h"
#include "sidebar/setting_button.h"

#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace ombrix {

SideContentArea::SideContentArea(const LanguageUtils &language, const DependencyContainer &container,
                                 BackupFolderOpener *backupFolder, std::function<void()> openSettings, QWidget *parent)
    : Page(parent)
    , language_(language)
    , container_(container)
    , backupFolder_(backupFolder)
    , openSettings_(std::move(openSettings))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

QWidget *SideContentArea::heading(const QString &key, QWidget *parent) const
{
    auto *label = new QLabel(language_.text(key), parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppTheme::rowText);
    label->setPalette(palette);
    return label;
}

void SideContentArea::build()
{
    // Later, not now: a rebuild may be running inside a handler of one of the
    // old column's widgets.
    if (column_) {
        column_->hide();
        column_->deleteLater();
    }
    column_ = new QWidget(this);
    auto *column = new QVBoxLayout(column_);
    column->setContentsMargins(spacing, spacing, spacing, spacing);
    column->setSpacing(spacing);

    column->addWidget(new OpenLibraryButton(language_, backupFolder_, column_));
    column->addWidget(heading(QStringLiteral("device_title"), column_));
    column->addWidget(new DeviceListWidget(language_, container_, column_));
    column->addWidget(heading(QStringLiteral("more_title"), column_));
    column->addWidget(new SettingButton(language_, openSettings_, column_));
    // Absent in tests that build the side bar without a server behind it.
    if (container_.contains<BackupActivity>())
        column->addWidget(new ActivitySection(*container_.find<BackupActivity>(), language_, column_));
    column->addStretch(1);

    layout()->addWidget(column_);
    // Now rather than by the layout's queued call: no frame without a column.
    column_->show();
}

} // namespace ombrix
