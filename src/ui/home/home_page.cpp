#include "home/home_page.h"

#include "app/frame_scheduler.h"
#include "common/dependency_container.h"
#include "connection/shared_connect_data.h"

#include <QVBoxLayout>

#include <memory>

namespace ombrix {

HomePage::HomePage(DependencyContainer &container, FrameScheduler &scheduler,
                   std::function<void()> serviceTask, QWidget *parent)
    : Page(parent)
    , container_(container)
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

    delete content_;
    content_ = new QWidget(this);
    content_->setAutoFillBackground(true);
    QPalette palette = content_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    content_->setPalette(palette);
    layout()->addWidget(content_);
}

} // namespace ombrix
