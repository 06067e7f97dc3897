#pragma once

#include "app/startup_tasks.h"

#include <QString>
#include <QWidget>

namespace ombrix {

class DependencyContainer;
class FrameScheduler;
class LanguageUtils;
class PageStack;

// The app root: the top-level widget holding the app's page stack. Creating it
// schedules the storage start-up task; its home page schedules the service
// start-up task, so both run after the first frame, storage first.
class MyApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString homeRoute = QStringLiteral("/");
    static inline const QString settingsRoute = QStringLiteral("/settings");

    MyApp(LanguageUtils &language, DependencyContainer &container, StartupTasks tasks,
          QWidget *parent = nullptr);

    // Builds every open page again, as a language change needs.
    void rebuild();

    PageStack &pages() const { return *pages_; }
    FrameScheduler &frameScheduler() const { return *scheduler_; }
    // The locale of every text lookup, taken from the language when the root was
    // first built.
    QString localeTag() const { return localeTag_; }

private:
    DependencyContainer &container_;
    StartupTasks tasks_;
    FrameScheduler *scheduler_ = nullptr;
    PageStack *pages_ = nullptr;
    QString localeTag_;
};

} // namespace ombrix
