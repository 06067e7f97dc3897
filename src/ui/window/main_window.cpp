#include "window/main_window.h"

#include "window/window_controller.h"

namespace ombrix {

QString MainWindow::title()
{
    return QStringLiteral("Ombrix Desktop");
}

void MainWindow::showWhenReady(WindowController &controller)
{
    controller.whenReady([&controller] {
        controller.setMinimumSize(fixedSize);
        controller.setMaximumSize(fixedSize);
        controller.setSize(fixedSize);
        controller.setTitle(title());
        controller.show();
    });
}

} // namespace ombrix
