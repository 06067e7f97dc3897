#include "sidebar/side_content_area.h"

#include "activity/activity_section.h"
#include "activity/recent_backups.h"
#include "activity/recent_tiles.h"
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
                                 AppServices services, std::function<void()> openSettings, QWidget *parent)
    : Page(parent)
    , language_(language)
    , container_(container)
    , services_(services)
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
    QVBoxLayout *items = beginColumn(spacing);

    items->addWidget(new OpenLibraryButton(language_, services_.backupFolder, column()));
    items->addWidget(heading(QStringLiteral("device_title"), column()));
    items->addWidget(new DeviceListWidget(language_, container_, column()));
    items->addWidget(heading(QStringLiteral("more_title"), column()));
    items->addWidget(new SettingButton(language_, openSettings_, column()));
    // Absent in tests that build the side bar without a server behind it.
    if (container_.contains<BackupActivity>())
        items->addWidget(new ActivitySection(*container_.find<BackupActivity>(), language_, column()));
    if (container_.contains<RecentBackups>())
        items->addWidget(new RecentTiles(*container_.find<RecentBackups>(), services_.files, column()));
    items->addStretch(1);

    endColumn();
}

} // namespace ombrix
