#include "ui/navigation/page.h"

#include <QApplication>
#include <QVBoxLayout>

namespace ombrix {

QVBoxLayout *Page::beginColumn(int spacing)
{
    focusedName_.clear();
    // Later, not now: a rebuild may be running inside a handler of one of the
    // old column's widgets.
    if (column_) {
        // Before hiding it, which moves the focus elsewhere.
        const QWidget *focused = QApplication::focusWidget();
        if (focused && column_->isAncestorOf(focused))
            focusedName_ = focused->objectName();
        column_->hide();
        column_->deleteLater();
    }
    column_ = new QWidget(this);
    auto *column = new QVBoxLayout(column_);
    column->setContentsMargins(spacing, spacing, spacing, spacing);
    column->setSpacing(spacing);
    return column;
}

void Page::placeColumn(QWidget *column)
{
    layout()->addWidget(column);
}

void Page::endColumn()
{
    placeColumn(column_);
    // Now rather than by the layout's queued call: no frame without a column.
    column_->show();
    // A keyboard user keeps their place: the control of the same name in the
    // new column takes the focus the old one had.
    if (!focusedName_.isEmpty()) {
        if (auto *control = column_->findChild<QWidget *>(focusedName_))
            control->setFocus(Qt::OtherFocusReason);
        focusedName_.clear();
    }
}

QWidget *Page::firstControl() const
{
    for (QWidget *widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus))
            return widget;
    }
    return nullptr;
}

} // namespace ombrix
