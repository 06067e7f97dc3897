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
        const QSize size = sizeFor(controller.availableHeight());
        controller.setMinimumSize(size);
        controller.setMaximumSize(size);
        controller.setSize(size);
        controller.setTitle(title());
        if (!startHidden)
            controller.show();
    });
}

QSize MainWindow::sizeFor(std::optional<int> availableHeight)
{
    if (!availableHeight || *availableHeight <= 0 || *availableHeight >= fixedSize.height())
        return fixedSize;
    return {fixedSize.width(), *availableHeight};
}

void MainWindow::bringToFront(QWidget &window)
{
    // Clears the minimised state too, which raise() and activateWindow() would not do.
    window.showNormal();
    window.raise();
    window.activateWindow();
}

} // namespace ombrix
