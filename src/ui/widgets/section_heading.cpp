/*
 * Sets a label to plain text, so markup in a heading shows literally, and derives its font from
 * the label's own.
 */
#include "ui/widgets/section_heading.h"

#include "ui/app/app_theme.h"

namespace ombrix {

SectionHeading::SectionHeading(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    QFont small = AppTheme::scaled(font(), AppTheme::smallText);
    small.setWeight(QFont::Medium);
    setFont(small);
    AppTheme::setTextColour(this, AppTheme::colours().rowText);
}

} // namespace ombrix
