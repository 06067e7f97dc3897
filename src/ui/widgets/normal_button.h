#pragma once

#include "ui/widgets/tap_gesture.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrix {

// The one button of the interface: a 42-high bar with an optional icon and a
// text, drawn selected or not. It keeps no state: whoever shows it builds a
// new one when `selected` changes. No hover, pressed or focus look.
class NormalButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxHeight = 42;
    static constexpr int padding = 8;
    static constexpr int iconSize = 20;
    static constexpr int iconGap = 8;
    static constexpr qreal cornerRadius = 4;

    NormalButton(QString title, bool selected, std::optional<QString> icon, std::function<void()> onTap,
                 QWidget *parent = nullptr);

    QString title() const { return title_; }
    bool selected() const { return selected_; }
    std::optional<QString> icon() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont titleFont() const;
    int titleLeft() const;

    QString title_;
    bool selected_;
    std::optional<QString> icon_;
    TapGesture tap_;
};

} // namespace ombrix
