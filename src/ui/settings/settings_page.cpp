#include "settings/settings_page.h"

#include "i18n/language_utils.h"
#include "settings/locale_entry.h"
#include "widgets/icon_text_row.h"
#include "widgets/tap_image.h"

#include <QVBoxLayout>

#include <utility>

namespace ombrix {

SettingsPage::SettingsPage(LanguageUtils &language, std::function<void()> back, QWidget *parent)
    : Page(parent)
    , language_(language)
    , back_(std::move(back))
{
    // The page covers the one below it while it slides in.
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void SettingsPage::build()
{
    // Later, not now: a rebuild may be running inside a handler of one of the
    // old column's widgets.
    if (column_) {
        column_->hide();
        column_->deleteLater();
    }
    column_ = new QWidget(this);
    auto *column = new QVBoxLayout(column_);
    column->setContentsMargins(spacing, spacing, spacing, spacing);
    column->setSpacing(spacing);

    column->addWidget(new TapImage(QStringLiteral("assets/images/ic_back.png"), QSize(16, 16), back_, column_), 0,
                      Qt::AlignLeft);
    auto *title =
        new IconTextRow(QStringLiteral("assets/images/ic_language.png"), QSize(16, 16),
                        language_.text(QStringLiteral("language_title")), 24, IconTextRow::TextFit::Natural, column_);
    title->setObjectName(QStringLiteral("languageTitle"));
    column->addWidget(title);
    // The languages' own names, the same whatever the interface language.
    column->addWidget(new LocaleEntry(language_, QStringLiteral("English"), LanguageUtils::english, column_));
    column->addWidget(
        new LocaleEntry(language_, QStringLiteral("简体中文"), LanguageUtils::simplifiedChinese, column_));
    column->addStretch(1);

    layout()->addWidget(column_);
    // Now rather than by the layout's queued call: no frame without a column.
    column_->show();
}

} // namespace ombrix
