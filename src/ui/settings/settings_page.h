#pragma once

#include "navigation/page.h"

namespace ombrix {

// Switches the interface language.
class SettingsPage : public Page {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);

    void build() override;
};

} // namespace ombrix
