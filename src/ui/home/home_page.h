#pragma once

#include "ui/app/app_services.h"
#include "ui/navigation/page.h"

#include <functional>

namespace ombrix {

class DependencyContainer;
class FrameScheduler;
class LanguageUtils;
class SideBarWidget;
class TitleStrip;

// The page at "/": the whole window below the app root, a title strip over
// the side bar.
class HomePage : public Page {
    Q_OBJECT
public:
    // `serviceTask` runs once, after the first frame that shows this page.
    HomePage(LanguageUtils &language, DependencyContainer &container, FrameScheduler &scheduler,
             std::function<void()> serviceTask, AppServices services = {}, QWidget *parent = nullptr);

    // Registers the connection state (and, with an activity record, the
    // recent backups) before laying out the page, since the page's own
    // widgets read it while they are built. A later build lays the
    // side bar's pages out again and keeps which of them are open.
    void build() override;

    SideBarWidget *sideBar() const { return sideBar_; }
    TitleStrip *titleStrip() const { return strip_; }

private:
    LanguageUtils &language_;
    DependencyContainer &container_;
    AppServices services_;
    TitleStrip *strip_ = nullptr;
    SideBarWidget *sideBar_ = nullptr;
};

} // namespace ombrix
