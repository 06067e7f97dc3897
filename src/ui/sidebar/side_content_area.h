#pragma once

#include "ui/app/app_services.h"
#include "ui/navigation/page.h"

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace ombrix {

struct ProgramState;
class LanguageUtils;

// The side bar's first page: the open-folder button, the connected phone and
// the settings entry, what is being backed up and what was backed up last, in
// one column, which scrolls when it is taller than the page (a screen lower
// than the window, large text, a notice and a hint at once).
class SideContentArea : public Page {
    Q_OBJECT
public:
    static constexpr int spacing = 16;

    SideContentArea(const LanguageUtils &language, ProgramState &state, AppServices services,
                    std::function<void()> openSettings, QWidget *parent = nullptr);

    // Lays the column out afresh in the current language.
    void build() override;

protected:
    void placeColumn(QWidget *column) override;

private:
    QWidget *heading(const QString &key, QWidget *parent) const;

    QScrollArea *scroll_ = nullptr;
    const LanguageUtils &language_;
    ProgramState &state_;
    AppServices services_;
    std::function<void()> openSettings_;
};

} // namespace ombrix
