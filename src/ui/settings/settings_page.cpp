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
    QVBoxLayout *items = beginColumn(spacing);

    items->addWidget(new TapImage(QStringLiteral("assets/images/ic_back.png"), QSize(16, 16), back_, column()), 0,
                      Qt::AlignLeft);
    auto *title =
        new IconTextRow(QStringLiteral("assets/images/ic_language.png"), QSize(16, 16),
                        language_.text(QStringLiteral("language_title")), 24, IconTextRow::TextFit::Natural, column());
    title->setObjectName(QStringLiteral("languageTitle"));
    items->addWidget(title);
    // The languages' own names, the same whatever the interface language.
    items->addWidget(new LocaleEntry(language_, QStringLiteral("English"), LanguageUtils::english, column()));
    items->addWidget(
        new LocaleEntry(language_, QStringLiteral("简体中文"), LanguageUtils::simplifiedChinese, column()));
    items->addStretch(1);

    endColumn();
}

} // namespace ombrix
