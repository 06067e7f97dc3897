#pragma once

#include "ui/app/app_services.h"
#include "core/common/startup_tasks.h"

#include <QString>
#include <QWidget>

namespace ombrix {

struct ProgramState;
class FrameScheduler;
class LanguageUtils;
class PageStack;

// The app root: the top-level widget holding the app's page stack. Creating it
// schedules the storage start-up task; its home page schedules the service
// start-up task, so both run after the first frame, storage first. A change of
// language rebuilds every open page on the next turn of the event loop.
class MyApp : public QWidget {
    Q_OBJECT
public:
    // The only route: the settings page opens inside the side bar's own stack.
    static inline const QString homeRoute = QStringLiteral("/");

    MyApp(LanguageUtils &language, ProgramState &state, StartupTasks tasks, AppServices services = {},
          QWidget *parent = nullptr);

    // Builds every open page again, as a language change needs.
    void rebuild();

    PageStack &pages() const { return *pages_; }
    // Shows the settings page in the side bar, unless it is on show already.
    void openSettings();
    FrameScheduler &frameScheduler() const { return *scheduler_; }
    // The locale of every text lookup.
    QString localeTag() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void scheduleRebuild();

    LanguageUtils &language_;
    ProgramState &state_;
    StartupTasks tasks_;
    AppServices services_;
    FrameScheduler *scheduler_ = nullptr;
    PageStack *pages_ = nullptr;
    bool rebuildScheduled_ = false;
};

} // namespace ombrix
