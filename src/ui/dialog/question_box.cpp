#include "ui/dialog/question_box.h"

#include <QPushButton>

namespace ombrix {

QMessageBox *openQuestion(const Question &question, QWidget *parent, QObject *context, std::function<void()> onStep)
{
    auto *box = new QMessageBox(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    QPushButton *step = box->addButton(question.step, question.stepRole);
    step->setObjectName(question.stepName);
    QPushButton *cancel = box->addButton(question.cancel, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::buttonClicked, context,
                     [step, onStep = std::move(onStep)](QAbstractButton *clicked) {
                         if (clicked == step)
                             onStep();
                     });
    box->open();
    return box;
}

} // namespace ombrix
