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

    // The first control Tab reaches on this page, if any.
    QWidget *firstControl() const;

protected:
    // For pages whose content is one column, laid out afresh by each build:
    // begins a new column (`spacing` between items and from every edge) that
    // replaces the last build's, and returns its layout to fill.
    QVBoxLayout *beginColumn(int spacing);
    // Puts the filled column in place, on show at once. When the old column
    // had the keyboard's focus, the new control of the same object name
    // takes it: give every control of a column a name.
    void endColumn();
    // The column being built; what its items are created under.
    QWidget *column() const { return column_; }
    // Where endColumn() puts the new column: the page's own layout, unless a
    // page holds its column elsewhere (in a scroll area).
    virtual void placeColumn(QWidget *column);

private:
    QWidget *column_ = nullptr;
    QString focusedName_;
};

} // namespace ombrix
