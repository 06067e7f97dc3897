#pragma once

#include <QAbstractButton>

#include <functional>

class QPainter;

namespace ombrix {

// The base of the window's own buttons: a real button (focus, Tab order,
// accessibility, shortcuts come with it) that its subclass draws. It takes
// focus from the keyboard only, so a mouse user never sees a focus ring;
// Enter, Return and Space press it, like a tap. `text()` is what a screen
// reader says; give it the shown title. The ring shows only while the focus
// came from the keyboard (Tab, a shortcut, a page the keyboard opened), not
// when the window hands its first control the focus on its own.
class TapButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal focusRingWidth = 2;

    explicit TapButton(std::function<void()> onTap, QWidget *parent = nullptr);

    // Said after the name by a screen reader ("opens the backup folder").
    void setDescription(const QString &description) { setAccessibleDescription(description); }

    bool showsFocusRing() const { return hasFocus() && ringVisible_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // A rounded ring inside `area`, drawn only while the button has focus.
    void paintFocusRing(QPainter &painter, const QRectF &area, qreal radius) const;

private:
    std::function<void()> onTap_;
    bool ringVisible_ = false;
};

} // namespace ombrix
