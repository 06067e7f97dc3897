#pragma once

#include <QWidget>

class QVBoxLayout;

namespace ombrix {

// A screen of a page stack. build() lays out its content; it runs again when
// the whole window is rebuilt (a language change), while the page object and
// what it scheduled on creation stay.
class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void build() = 0;

protected:
    // For pages whose content is one column, laid out afresh by each build:
    // begins a new column (`spacing` between items and from every edge) that
    // replaces the last build's, and returns its layout to fill.
    QVBoxLayout *beginColumn(int spacing);
    // Puts the filled column in place, on show at once.
    void endColumn();
    // The column being built; what its items are created under.
    QWidget *column() const { return column_; }

private:
    QWidget *column_ = nullptr;
};

} // namespace ombrix
