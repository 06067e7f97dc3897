#pragma once

#include "ui/widgets/tap_button.h"

#include <QString>

#include <functional>
#include <optional>

namespace ombrix {

// The one button of the interface: a 42-high bar with an optional icon and a
// text, drawn selected or not. It keeps no state: whoever shows it builds a
// new one when `selected` changes. Filled, a little darker under the
// pointer, with a ring while it has the keyboard's focus; a label without an
// icon is centred. Taller than 42 only when the desktop's text is too large
// for it.
class NormalButton : public TapButton {
    Q_OBJECT
public:
    static constexpr int boxHeight = 42;
    static constexpr int padding = 8;
    static constexpr int iconSize = 20;
    static constexpr int iconGap = 8;
    static constexpr qreal cornerRadius = 4;

    NormalButton(QString title, bool selected, std::optional<QString> icon, std::function<void()> onTap,
                 QWidget *parent = nullptr);

    QString title() const { return text(); }
    bool selected() const { return selected_; }
    std::optional<QString> icon() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont titleFont() const;
    int titleLeft() const;
    int boxHeightForFont() const;

    bool selected_;
    std::optional<QString> icon_;
};

} // namespace ombrix
