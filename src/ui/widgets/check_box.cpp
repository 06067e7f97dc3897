/*
 * Lets an unmodified Return press click the box and leaves other keys to QCheckBox; focus comes by
 * Tab, not by mouse.
 */
#include "ui/widgets/check_box.h"

#include <QKeyEvent>

namespace ombrix {

CheckBox::CheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void CheckBox::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // A held key toggles once; its repeats are still accepted, so they don't reach the parent.
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

} // namespace ombrix
