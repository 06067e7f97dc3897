#pragma once

#include <QWidget>

namespace ombrix {

// The app's image and name in a 74-high row, with a divider line below it.
// A `detail` widget (the address line) goes under the name, in the same row.
class LogoArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 74;
    static constexpr int dividerHeight = 1;

    explicit LogoArea(QWidget *parent = nullptr, QWidget *detail = nullptr);
};

} // namespace ombrix
