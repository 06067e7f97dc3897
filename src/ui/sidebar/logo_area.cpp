/*
 * Builds the logo row, with icon, name and an optional detail widget, above a thin divider.
 * Everything is set up once in the constructor, and Qt's parent ownership deletes it with the
 * widget.
 */
#include "ui/sidebar/logo_area.h"

#include "ui/app/app_theme.h"
#include "ui/widgets/asset_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ombrix {

LogoArea::LogoArea(QWidget *parent, QWidget *detail)
    : QWidget(parent)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("logoRow"));
    row->setFixedHeight(rowHeight);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // The name starts 64 pixels from the left: a gap of 16, the icon's 32 and another 16.
    rowLayout->addSpacing(16);
    rowLayout->addWidget(new AssetImage(QStringLiteral("assets/images/app_icon.png"), QSize(32, 32), row));
    rowLayout->addSpacing(16);
    // The product's name: the same in every language.
    auto *name = new QLabel(QStringLiteral("Ombrix Desktop"), row);
    name->setObjectName(QStringLiteral("appName"));
    name->setTextFormat(Qt::PlainText);
    QFont font = name->font();
    font.setWeight(QFont::Bold);
    name->setFont(font);
    if (detail) {
        auto *lines = new QVBoxLayout;
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        // This stretch and the one after the detail share the spare height equally, which keeps
        // the two lines centred together.
        lines->addStretch(1);
        lines->addWidget(name);
        // From here the row owns the detail, whatever parent it had before.
        detail->setParent(row);
        lines->addWidget(detail);
        lines->addStretch(1);
        rowLayout->addLayout(lines);
    } else {
        rowLayout->addWidget(name);
    }
    rowLayout->addStretch(1);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(dividerHeight);
    // A plain QWidget paints no background of its own; with this on, it is filled with the
    // palette's Window colour set below.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, AppTheme::colours().divider);
    divider->setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(row);
    layout->addWidget(divider);
}

} // namespace ombrix
