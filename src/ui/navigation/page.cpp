#include "ui/navigation/page.h"

#include <QVBoxLayout>

namespace ombrix {

QVBoxLayout *Page::beginColumn(int spacing)
{
    // Later, not now: a rebuild may be running inside a handler of one of the
    // old column's widgets.
    if (column_) {
        column_->hide();
        column_->deleteLater();
    }
    column_ = new QWidget(this);
    auto *column = new QVBoxLayout(column_);
    column->setContentsMargins(spacing, spacing, spacing, spacing);
    column->setSpacing(spacing);
    return column;
}

void Page::endColumn()
{
    layout()->addWidget(column_);
    // Now rather than by the layout's queued call: no frame without a column.
    column_->show();
}

} // namespace ombrix
