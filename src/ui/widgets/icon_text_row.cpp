#include "widgets/icon_text_row.h"

#include "app/app_theme.h"
#include "widgets/asset_image.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ombrix {

IconTextRow::IconTextRow(const QString &image, QSize imageSize, const QString &text, int height, TextFit fit,
                         QWidget *parent)
    : QWidget(parent)
    , image_(new AssetImage(image, imageSize, this))
    , label_(new QLabel(this))
{
    setFixedHeight(height);

    // Plain text: a phone's name comes from the phone and is never markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(false);
    label_->setText(text);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, AppTheme::rowText);
    label_->setPalette(palette);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(image_, 0, Qt::AlignVCenter);
    layout->addSpacing(gap);
    if (fit == TextFit::CutAtEdge) {
        label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label_, 1);
    } else {
        // Aligned, so the label is only as large as its text: a row that
        // reacts to taps on its text alone asks the label where the text is.
        layout->addWidget(label_, 0, Qt::AlignVCenter);
        layout->addStretch(1);
    }
}

QString IconTextRow::text() const
{
    return label_->text();
}

} // namespace ombrix
