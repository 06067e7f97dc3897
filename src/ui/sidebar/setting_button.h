#pragma once

#include "ui/widgets/tap_gesture.h"

#include "ui/widgets/icon_text_row.h"

#include <functional>

class QMouseEvent;

namespace ombrix {

class LanguageUtils;

// The side bar's entry to the settings page. Only its image and its text take
// taps, not the space around them in the row.
class SettingButton : public IconTextRow {
    Q_OBJECT
public:
    SettingButton(const LanguageUtils &language, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool onImageOrText(QPoint position) const;

    TapGesture tap_;
};

} // namespace ombrix
