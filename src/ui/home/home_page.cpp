#include "ui/home/home_page.h"

#include "ui/activity/recent_backups.h"
#include "ui/app/frame_scheduler.h"
#include "core/common/dependency_container.h"
#include "core/connection/shared_connect_data.h"
#include "ui/home/title_strip.h"
#include "ui/sidebar/side_bar_widget.h"

#include <QVBoxLayout>

#include <memory>

namespace ombrix {

HomePage::HomePage(LanguageUtils &language, DependencyContainer &container, FrameScheduler &scheduler,
                   std::function<void()> serviceTask, AppServices services, QWidget *parent)
    : Page(parent)
    , language_(language)
    , container_(container)
    , services_(services)
{
    if (serviceTask)
        scheduler.scheduleAfterNextFrame(std::move(serviceTask));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build();
}

void HomePage::build()
{
    // Every build offers a fresh one; the container keeps the first, so the
    // connection state outlives rebuilds.
    container_.put(std::make_shared<SharedConnectData>());
    // The recent backups follow the activity record from the first build on,
    // so a rebuilt side bar shows the same tiles.
    if (container_.contains<BackupActivity>() && !container_.contains<RecentBackups>())
        container_.put(std::make_shared<RecentBackups>(*container_.find<BackupActivity>()));

    if (sideBar_) {
        strip_->retranslate();
        sideBar_->rebuild();
        return;
    }
    strip_ = new TitleStrip(services_.window, &language_, this);
    layout()->addWidget(strip_);
    // On a screen lower than the window the window takes the screen's height
    // (MainWindow) and each side bar page scrolls its own column.
    sideBar_ = new SideBarWidget(language_, container_, services_, this);
    layout()->addWidget(sideBar_);
}

} // namespace ombrix
