/*
 * Holds a chosen locale and a display locale, and passes only the display locale to AppStrings for
 * lookups. A change from the caller updates the display locale first, then stores the tag and
 * updates the chosen one. A refresh goes the other way, from the stored tag to both members.
 */
#include "core/i18n/language_utils.h"

#include "core/log/xlog.h"
#include "core/storage/storage_utils.h"

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("LanguageUtils");
}

LanguageUtils::LanguageUtils(StorageUtils &storage, QObject *parent)
    : QObject(parent)
    , storage_(storage)
{
}

QString LanguageUtils::text(const QString &key) const
{
    return AppStrings::text(key, displayLocale_);
}

QString LanguageUtils::text(const QString &key, const AppStrings::Parameters &parameters) const
{
    return AppStrings::text(key, displayLocale_, parameters);
}

QString LanguageUtils::plural(const QString &key, int count, const AppStrings::Parameters &parameters) const
{
    return AppStrings::plural(key, displayLocale_, count, parameters);
}

void LanguageUtils::changeLocale(const QString &locale)
{
    setDisplayLocale(locale);
    _saveLocale(locale);
}

void LanguageUtils::_saveLocale(const QString &locale)
{
    // The write comes before setLocale's early return, so choosing the current language still
    // stores it.
    storage_.write(localeKey, locale);
    XLog::d(QStringLiteral("saveLocale: ") + locale, kTag);
    setLocale(locale);
}

void LanguageUtils::refreshLocale()
{
    XLog::d(QStringLiteral("refreshLocale get box info ") + QLatin1Char('(') + storage_.getKeys().join(QStringLiteral(", "))
                + QLatin1Char(')'),
            kTag);
    const std::optional<QString> value = storage_.read(localeKey);
    XLog::d(QStringLiteral("refreshLocale ") + value.value_or(QStringLiteral("null")) + QStringLiteral(", ") + locale_,
            kTag);
    // With both members still "en_us", a stored "en_us" emits nothing, while "zh_Hans_CN" emits
    // localeChanged and then rebuildRequested.
    if (!value || *value == locale_)
        return;
    XLog::d(QStringLiteral("update locale: ") + *value, kTag);
    setLocale(*value);
    setDisplayLocale(*value);
}

void LanguageUtils::setLocale(const QString &locale)
{
    if (locale == locale_)
        return;
    // Assigned before the signal, so a directly connected slot that calls locale() reads the new
    // value.
    locale_ = locale;
    emit localeChanged(locale_);
}

void LanguageUtils::setDisplayLocale(const QString &locale)
{
    // Requested even when the locale stays: choosing the current language
    // rebuilds the window all the same.
    displayLocale_ = locale;
    emit rebuildRequested();
}

} // namespace ombrix
