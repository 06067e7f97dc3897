#pragma once

#include "ui/app/app_services.h"
#include "ui/navigation/page.h"

#include <functional>

namespace ombrix {

struct ProgramState;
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
    HomePage(LanguageUtils &language, ProgramState &state, FrameScheduler &scheduler, std::function<void()> serviceTask,
             AppServices services = {}, QWidget *parent = nullptr);

    // Shows `state`, which the program's core owns and which outlives every
    // build. A later build lays the side bar's pages out again and keeps
    // which of them are open.
    void build() override;

    SideBarWidget *sideBar() const { return sideBar_; }
    TitleStrip *titleStrip() const { return strip_; }

private:
    LanguageUtils &language_;
    ProgramState &state_;
    AppServices services_;
    TitleStrip *strip_ = nullptr;
    SideBarWidget *sideBar_ = nullptr;
};

} // namespace ombrix
