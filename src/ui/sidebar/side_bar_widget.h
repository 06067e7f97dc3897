#pragma once

#include "ui/app/app_services.h"

#include <QWidget>

namespace ombrix {

struct ProgramState;
class LanguageUtils;
class PageStack;

// Everything below the title strip: the logo, and a page stack of its own
// whose first page is the side content and which opens the settings page.
class SideBarWidget : public QWidget {
    Q_OBJECT
public:
    static inline const QString contentRoute = QStringLiteral("/");
    static inline const QString settingsRoute = QStringLiteral("/settings");

    SideBarWidget(LanguageUtils &language, ProgramState &state, AppServices services, QWidget *parent = nullptr);

    // Lays every open page out again in the current language; which pages are
    // open stays as it is.
    void rebuild();

    PageStack &pages() const { return *pages_; }

private:
    PageStack *pages_ = nullptr;
};

} // namespace ombrix
