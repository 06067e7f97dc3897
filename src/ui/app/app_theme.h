#pragma once

#include <QColor>
#include <QPalette>

namespace ombrix {

// The light theme with a blue primary colour.
class AppTheme {
public:
    static QColor primary();
    static QPalette light();
};

} // namespace ombrix
