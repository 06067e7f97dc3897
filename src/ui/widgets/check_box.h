#pragma once

#include <QCheckBox>

namespace ombrix {

// A check box that Enter toggles as well as Space, like the window's buttons,
// and that takes focus from the keyboard only. Drawn in the window's own
// colours, not the style's, so the empty box and the focus ring stand out
// from the page (3:1) in light and dark alike.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int boxSize = 18;
    static constexpr int gap = 8;
    static constexpr int margin = 3; // room for the focus ring

    explicit CheckBox(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QRect boxRect() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace ombrix
