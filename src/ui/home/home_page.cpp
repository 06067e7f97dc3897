#include "ui/home/home_page.h"

#include "core/activity/program_state.h"
#include "ui/app/frame_scheduler.h"
#include "ui/home/title_strip.h"
#include "ui/sidebar/side_bar_widget.h"

#include <QVBoxLayout>

#include <memory>

namespace ombrix {

HomePage::HomePage(LanguageUtils &language, ProgramState &state, FrameScheduler &scheduler,
                   std::function<void()> serviceTask, AppServices services, QWidget *parent)
    : Page(parent)
    , language_(language)
    , state_(state)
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
    if (sideBar_) {
        strip_->retranslate();
        sideBar_->rebuild();
        return;
    }
    strip_ = new TitleStrip(services_.window, &language_, this);
    layout()->addWidget(strip_);
    // On a screen lower than the window the window takes the screen's height
    // (MainWindow) and each side bar page scrolls its own column.
    sideBar_ = new SideBarWidget(language_, state_, services_, this);
    layout()->addWidget(sideBar_);
}

} // namespace ombrix
