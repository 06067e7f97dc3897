#include "ui/sidebar/side_content_area.h"

#include "ui/activity/activity_section.h"
#include "ui/activity/backup_health_line.h"
#include "ui/activity/pairing_pause_line.h"
#include "core/activity/recent_backups.h"
#include "ui/activity/recent_tiles.h"
#include "ui/app/app_theme.h"
#include "core/pairing/pairing_pause.h"
#include "core/activity/program_state.h"
#include "core/connection/backup_activity.h"
#include "core/i18n/language_utils.h"
#include "ui/settings/folder_choice.h"
#include "core/connection/shared_connect_data.h"
#include "ui/sidebar/device_list_widget.h"
#include "ui/sidebar/first_run_hint.h"
#include "ui/sidebar/firewall_hint_row.h"
#include "ui/sidebar/open_library_button.h"
#include "ui/sidebar/setting_button.h"
#include "ui/widgets/section_heading.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace ombrix {

SideContentArea::SideContentArea(const LanguageUtils &language, ProgramState &state, AppServices services,
                                 std::function<void()> openSettings, QWidget *parent)
    : Page(parent)
    , language_(language)
    , state_(state)
    , services_(services)
    , openSettings_(std::move(openSettings))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("homeScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its controls take the focus, not the area; it scrolls to the focused one.
    scroll_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll_);
    build();
}

void SideContentArea::placeColumn(QWidget *column)
{
    // The last column is on its way out already (beginColumn); the scroll
    // area must not delete it a second time.
    scroll_->takeWidget();
    scroll_->setWidget(column);
}

QWidget *SideContentArea::heading(const QString &key, QWidget *parent) const
{
    return new SectionHeading(language_.text(key), parent);
}

void SideContentArea::build()
{
    QVBoxLayout *items = beginColumn(spacing);

    items->addWidget(new OpenLibraryButton(language_, services_.backupFolder, column()));
    items->addWidget(heading(QStringLiteral("device_title"), column()));
    items->addWidget(new DeviceListWidget(language_, state_.connected, &state_.activity, column()));
    items->addWidget(new FirstRunHint(language_, services_.phones, &state_.connected, services_.network,
                                      services_.identity, column()));
    if (services_.firewall)
        items->addWidget(new FirewallHintRow(language_, *services_.firewall, column()));
    items->addWidget(heading(QStringLiteral("more_title"), column()));
    items->addWidget(new SettingButton(language_, openSettings_, column()));
    {
        // The recent tiles belong to the activity: closer to it than the
        // column's items are to each other, which also keeps both rows in
        // the window when the activity line takes two.
        auto *activity = new QWidget(column());
        auto *parts = new QVBoxLayout(activity);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(spacing / 2);
        FolderActions steps;
        if (services_.location && services_.preferences) {
            auto *choice = new FolderChoice(language_, *services_.location, *services_.preferences, activity,
                                            FolderChoice::Refusals::InABox);
            steps.useThisFolder = [choice] { choice->useCurrent(); };
            steps.chooseAnother = [choice] { choice->chooseAnother(); };
        }
        parts->addWidget(new ActivitySection(state_.activity, language_, std::move(steps), activity));
        if (services_.checker)
            parts->addWidget(new BackupHealthLine(*services_.checker, language_, activity));
        // Shown only while pairing is paused.
        parts->addWidget(new PairingPauseLine(state_.pause, language_, activity));
        parts->addWidget(new RecentTiles(state_.recent, services_.files,
                                         language_.text(QStringLiteral("recent_tile_description")), activity));
        items->addWidget(activity);
    }
    items->addStretch(1);

    endColumn();
}

} // namespace ombrix
