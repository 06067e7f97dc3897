#pragma once

#include <QCheckBox>

namespace ombrix {

// A check box that Enter toggles as well as Space, like the window's buttons,
// and that takes focus from the keyboard only.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString &text, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace ombrix
