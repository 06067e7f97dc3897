#pragma once

#include "navigation/page.h"

#include <functional>

namespace ombrix {

class LanguageUtils;

// Switches the interface language. `back` closes the page: its page stack
// goes back one step.
class SettingsPage : public Page {
    Q_OBJECT
public:
    static constexpr int spacing = 16;

    SettingsPage(LanguageUtils &language, std::function<void()> back, QWidget *parent = nullptr);

    void build() override;

private:
    LanguageUtils &language_;
    std::function<void()> back_;
};

} // namespace ombrix
