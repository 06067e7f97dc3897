#pragma once

#include "core/i18n/app_strings.h"

#include <QObject>
#include <QString>

namespace ombrix {

class StorageUtils;

// The interface language. `locale` is the language chosen (observable; the
// settings page highlights it); the display locale is the one every text
// lookup uses. They differ only between a stored choice being read and the
// window being rebuilt in it.
class LanguageUtils : public QObject {
    Q_OBJECT
public:
    static inline const QString localeKey = QStringLiteral("key_locale");
    static inline const QString english = QStringLiteral("en_us");
    static inline const QString simplifiedChinese = QStringLiteral("zh_Hans_CN");

    explicit LanguageUtils(StorageUtils &storage, QObject *parent = nullptr);

    QString locale() const { return locale_; }
    QString displayLocale() const { return displayLocale_; }

    // `key` looked up in the display locale.
    QString text(const QString &key) const;
    QString text(const QString &key, const AppStrings::Parameters &parameters) const;
    // The form of `key` for `count` in the display locale, "@count" filled in.
    QString plural(const QString &key, int count, const AppStrings::Parameters &parameters = {}) const;

    // Switches the language now, has the whole window rebuilt and stores the
    // choice. Choosing the current language does all of it again.
    void changeLocale(const QString &locale);
    // Applies the language kept in the preference store, if one is kept.
    void refreshLocale();

signals:
    void localeChanged(const QString &locale);
    // The display locale changed: every visible text must be looked up again.
    // The UI rebuilds the whole window on its next frame.
    void rebuildRequested();

private:
    void _saveLocale(const QString &locale);
    void setLocale(const QString &locale);
    void setDisplayLocale(const QString &locale);

    StorageUtils &storage_;
    QString locale_ = english;
    QString displayLocale_ = english;
};

} // namespace ombrix
