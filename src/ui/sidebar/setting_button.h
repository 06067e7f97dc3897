#pragma once

#include "ui/widgets/row_button.h"

#include <functional>

namespace ombrix {

class LanguageUtils;

// The side bar's entry to the settings page. Only its image and its text take
// taps, not the space around them in the row.
class SettingButton : public RowButton {
    Q_OBJECT
public:
    SettingButton(const LanguageUtils &language, std::function<void()> onTap, QWidget *parent = nullptr);
};

} // namespace ombrix
