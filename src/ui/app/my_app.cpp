#include "ui/app/my_app.h"

#include "ui/app/app_theme.h"
#include "ui/app/frame_scheduler.h"
#include "ui/app/qt_translations.h"
#include "ui/home/home_page.h"
#include "core/i18n/language_utils.h"
#include "ui/navigation/page.h"
#include "ui/navigation/page_stack.h"
#include "ui/sidebar/side_bar_widget.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <utility>

namespace ombrix {

MyApp::MyApp(LanguageUtils &language, ProgramState &state, StartupTasks tasks, AppServices services, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , state_(state)
    , tasks_(std::move(tasks))
    , services_(services)
    , scheduler_(new FrameScheduler(*this, this))
{
    // Before the pages exist, so the storage task is scheduled ahead of the
    // home page's service task.
    if (tasks_.storage)
        scheduler_->scheduleAfterNextFrame(std::exchange(tasks_.storage, nullptr));

    // The desktop's light or dark, for the window and its dialogs alike; the
    // text size is the desktop's too (the application's font, not set here).
    AppTheme::followDesktop();
    // At once: the application's change reaches existing widgets only later.
    setPalette(QApplication::palette());
    setAutoFillBackground(true);
    new QtTranslations(language_, this);
    // The window opens with no control focused (the root holds the focus):
    // the first Tab goes to the first control, as in a browser.
    setFocus(Qt::OtherFocusReason);

    std::vector<Route> routes;
    // The service task is handed out once: another home page must not start
    // the server and the announcer a second time.
    routes.push_back({homeRoute, [this] {
                          return new HomePage(language_, state_, *scheduler_, std::exchange(tasks_.services, nullptr),
                                              services_);
                      }});
    pages_ = new PageStack(std::move(routes), homeRoute, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages_);

    connect(&language_, &LanguageUtils::rebuildRequested, this, &MyApp::scheduleRebuild);
}

// The desktop's text size changed: the sizes derived from it are worked out
// again by a rebuild.
void MyApp::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ApplicationFontChange)
        scheduleRebuild();
    QWidget::changeEvent(event);
}

QString MyApp::localeTag() const
{
    return language_.displayLocale();
}

// Queued, so that several changes in one turn rebuild once and a rebuild never
// runs inside the handler of a widget it replaces.
void MyApp::scheduleRebuild()
{
    if (rebuildScheduled_)
        return;
    rebuildScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildScheduled_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void MyApp::openSettings()
{
    auto *home = qobject_cast<HomePage *>(pages_->currentPage());
    if (!home || !home->sideBar())
        return;
    PageStack &side = home->sideBar()->pages();
    if (side.currentRoute() != SideBarWidget::settingsRoute)
        side.push(SideBarWidget::settingsRoute);
}

void MyApp::rebuild()
{
    for (Page *page : pages_->pages())
        page->build();
}

} // namespace ombrix
