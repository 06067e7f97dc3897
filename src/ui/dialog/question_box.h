#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace ombrix {

// A question with one step and "Cancel", such as "Use this folder?" or
// "Forget this phone?".
struct Question {
    QString title;
    // Shown as plain text: it may name a path or a phone, never markup.
    QString text;
    QString step;
    QMessageBox::ButtonRole stepRole = QMessageBox::AcceptRole;
    // The step button's object name (tests click it).
    QString stepName;
    QString cancel;
};

// Opens `question` over `parent`, window-modal and without waiting: the
// window goes on while it is open. "Cancel" is the default and what Esc
// does, so a stray Enter changes nothing. `onStep` runs, while `context`
// lives, when the step is clicked. The box deletes itself once closed.
QMessageBox *openQuestion(const Question &question, QWidget *parent, QObject *context, std::function<void()> onStep);

} // namespace ombrix
