#include "i18n/language_utils.h"

namespace ombrix {

LanguageUtils::LanguageUtils(QObject *parent)
    : QObject(parent)
{
}

void LanguageUtils::refreshLocale()
{
}

void LanguageUtils::setLocale(const QString &locale)
{
    if (locale == locale_)
        return;
    locale_ = locale;
    emit localeChanged(locale_);
}

} // namespace ombrix
