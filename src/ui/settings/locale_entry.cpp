#include "ui/settings/locale_entry.h"

#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"
#include "ui/widgets/normal_button.h"

#include <QVBoxLayout>

#include <utility>

namespace ombrix {

LocaleEntry::LocaleEntry(LanguageUtils &language, QString title, QString tag, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , title_(std::move(title))
    , tag_(std::move(tag))
{
    setFixedHeight(NormalButton::boxHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&language_, &LanguageUtils::localeChanged, this, &LocaleEntry::build);
    build();
}

void LocaleEntry::build()
{
    const QString locale = language_.locale();
    // One line per build of the page's first entry traces every redraw of the
    // choice.
    if (tag_ == LanguageUtils::english)
        XLog::d(QStringLiteral("build locale ") + locale, QStringLiteral("SettingsPage"));
    // Later, not now: the change usually comes from a tap on the old button,
    // whose handler is still running.
    if (button_) {
        button_->hide();
        button_->deleteLater();
    }
    button_ = new NormalButton(
        title_, locale == tag_, std::nullopt, [this] { language_.changeLocale(tag_); }, this);
    layout()->addWidget(button_);
    button_->show();
}

} // namespace ombrix
