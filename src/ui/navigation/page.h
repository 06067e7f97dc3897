#pragma once

#include <QWidget>

namespace ombrix {

// A screen of a page stack. build() lays out its content; it runs again when
// the whole window is rebuilt (a language change), while the page object and
// what it scheduled on creation stay.
class Page : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void build() = 0;
};

} // namespace ombrix
