#pragma once

#include "navigation/page.h"

#include <functional>

namespace ombrix {

class DependencyContainer;
class FrameScheduler;

// The page at "/": the whole window below the app root.
class HomePage : public Page {
    Q_OBJECT
public:
    // `serviceTask` runs once, after the first frame that shows this page.
    HomePage(DependencyContainer &container, FrameScheduler &scheduler,
             std::function<void()> serviceTask, QWidget *parent = nullptr);

    // Registers the connection state before laying out the page, since the
    // page's own widgets read it while they are built.
    void build() override;

private:
    DependencyContainer &container_;
    QWidget *content_ = nullptr;
};

} // namespace ombrix
