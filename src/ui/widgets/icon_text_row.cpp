#include "ui/widgets/icon_text_row.h"

#include "ui/app/app_theme.h"
#include "ui/widgets/asset_image.h"
#include "ui/widgets/phone_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>

#include <algorithm>

namespace ombrix {

IconTextRow::IconTextRow(const QString &image, QSize imageSize, const QString &text, int height, TextFit fit,
                         QWidget *parent)
    : QWidget(parent)
    , image_(new AssetImage(image, imageSize, this))
    , label_(new QLabel(this))
    , detail_(new QLabel(this))
    , rowHeight_(height)
    , fit_(fit)
    , text_(text)
{

    // Plain text: a phone's name comes from the phone and is never markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(false);
    label_->setText(text);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, AppTheme::colours().rowText);
    label_->setPalette(palette);

    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(false);
    detail_->setPalette(palette);
    detail_->setFont(AppTheme::scaled(detail_->font(), AppTheme::smallText));
    detail_->hide();

    // The text and its detail line, centred together in the row.
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(lineGap);
    lines->addStretch(1);
    lines->addWidget(label_);
    lines->addWidget(detail_);
    lines->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(image_, 0, Qt::AlignVCenter);
    layout->addSpacing(gap);
    if (fit == TextFit::CutAtEdge || fit == TextFit::Elide) {
        label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addLayout(lines, 1);
        if (fit == TextFit::Elide) {
            label_->setAccessibleName(text);
            // QToolTip guesses rich text whatever the label's format.
            label_->setToolTip(plainToolTip(text));
            label_->installEventFilter(this);
        }
    } else {
        // Aligned, so the label is only as large as its text: a row that
        // reacts to taps on its text alone asks the label where the text is.
        lines->setAlignment(label_, Qt::AlignLeft);
        lines->setAlignment(detail_, Qt::AlignLeft);
        layout->addLayout(lines);
        layout->addStretch(1);
    }
    fitHeight();
}

// The row's height, or more when the desktop's text is too large for it:
// a second line must not be cut off.
void IconTextRow::fitHeight()
{
    int needed = label_->sizeHint().height();
    if (!detail_->isHidden())
        needed += lineGap + detail_->sizeHint().height();
    setFixedHeight(std::max(rowHeight_, needed));
}

void IconTextRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        fitHeight();
    QWidget::changeEvent(event);
}

bool IconTextRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == label_ && event->type() == QEvent::Resize)
        elide();
    return QWidget::eventFilter(watched, event);
}

void IconTextRow::elide()
{
    label_->setText(label_->fontMetrics().elidedText(text_, Qt::ElideRight, label_->contentsRect().width()));
}

QString IconTextRow::text() const
{
    return fit_ == TextFit::Elide ? text_ : label_->text();
}

void IconTextRow::setDetail(const QString &detail)
{
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    fitHeight();
}

QString IconTextRow::detail() const
{
    return detail_->isHidden() ? QString() : detail_->text();
}

} // namespace ombrix
