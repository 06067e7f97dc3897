#include "app/my_app.h"
#include "common/dependency_container.h"
#include "i18n/language_utils.h"
#include "log/xlog.h"
#include "storage/storage_utils.h"
#include "window/main_window.h"
#include "window/qt_window_controller.h"

#include <QApplication>

#include <exception>

using namespace ombrix;

namespace {

// Not awaited by anyone: the window carries on whether or not the store loads.
QCoro::Task<> loadPreferencesThenApplyLocale()
{
    StorageUtils &storage = StorageUtils::instance();
    try {
        co_await storage.init();
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("preference store not loaded: ") + QString::fromUtf8(error.what()),
                QStringLiteral("main"));
        co_return;
    }
    LanguageUtils::instance().refreshLocale();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrix Desktop"));

    StorageUtils storage;
    StorageUtils::setInstance(&storage);
    LanguageUtils language;
    LanguageUtils::setInstance(&language);

    StartupTasks tasks;
    tasks.storage = [] { loadPreferencesThenApplyLocale(); };
    tasks.services = [] {};

    MyApp root(language, DependencyContainer::instance(), std::move(tasks));
    QtWindowController window(root);
    MainWindow::showWhenReady(window);

    return QApplication::exec();
}
