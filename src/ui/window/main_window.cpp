/*
 * Queues the window's setup on its controller, fixing size and title before showing it, and brings
 * an existing window forward on request.
 */
#include "ui/window/main_window.h"

#include "ui/window/window_controller.h"

#include <QWidget>

namespace ombrix {

QString MainWindow::title()
{
    return QStringLiteral("Ombrix Desktop");
}

void MainWindow::showWhenReady(WindowController &controller, bool startHidden)
{
    controller.whenReady([&controller, startHidden] {
        controller.setMinimumSize(fixedSize);
        controller.setMaximumSize(fixedSize);
        controller.setSize(fixedSize);
        controller.setTitle(title());
        if (!startHidden)
            controller.show();
    });
}

void MainWindow::bringToFront(QWidget &window)
{
    // Clears the minimised state too, which raise() and activateWindow() would not do.
    window.showNormal();
    window.raise();
    window.activateWindow();
}

} // namespace ombrix
