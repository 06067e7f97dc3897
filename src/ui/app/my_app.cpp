#include "app/my_app.h"

#include "app/app_theme.h"
#include "app/frame_scheduler.h"
#include "home/home_page.h"
#include "i18n/language_utils.h"
#include "navigation/page.h"
#include "navigation/page_stack.h"
#include "settings/settings_page.h"

#include <QVBoxLayout>

#include <utility>

namespace ombrix {

MyApp::MyApp(LanguageUtils &language, DependencyContainer &container, StartupTasks tasks,
             QWidget *parent)
    : QWidget(parent)
    , container_(container)
    , tasks_(std::move(tasks))
    , scheduler_(new FrameScheduler(*this, this))
    , localeTag_(language.locale())
{
    // Before the pages exist, so the storage task is scheduled ahead of the
    // home page's service task.
    if (tasks_.storage)
        scheduler_->scheduleAfterNextFrame(std::exchange(tasks_.storage, nullptr));

    setPalette(AppTheme::light());
    setAutoFillBackground(true);

    std::vector<Route> routes;
    // The service task is handed out once: another home page must not start
    // the server and the announcer a second time.
    routes.push_back({homeRoute, [this] {
                          return new HomePage(container_, *scheduler_,
                                              std::exchange(tasks_.services, nullptr));
                      }});
    routes.push_back({settingsRoute, [] { return new SettingsPage; }});
    pages_ = new PageStack(std::move(routes), homeRoute, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages_);
}

void MyApp::rebuild()
{
    for (Page *page : pages_->pages())
        page->build();
}

} // namespace ombrix
