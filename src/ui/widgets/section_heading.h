#pragma once

#include <QLabel>

namespace ombrix {

// A section's heading in the side bar: small (11/14 of the desktop's text),
// medium weight, in the rows' grey-violet. Screen readers read it as a
// heading's text.
class SectionHeading : public QLabel {
    Q_OBJECT
public:
    explicit SectionHeading(const QString &text = QString(), QWidget *parent = nullptr);
};

} // namespace ombrix
