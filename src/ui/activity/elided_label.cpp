#include "ui/activity/elided_label.h"

#include "ui/widgets/phone_text.h"

#include <QResizeEvent>

namespace ombrix {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // File names come from the phone: never read as rich text.
    setTextFormat(Qt::PlainText);
    // The full text must not widen the row; the row gives the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
}

void ElidedLabel::setFullText(const QString &text)
{
    fullText_ = text;
    // The tooltip is read as rich text if it looks like it: never the file's name as it came.
    setToolTip(plainToolTip(text));
    // A screen reader reads the whole text, not what fits.
    setAccessibleName(text);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width()));
}

} // namespace ombrix
