#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace ombrix {

// The window's texts in every language built in, and the rule that turns a
// text key and a locale tag into what is shown. The texts live in Qt Linguist
// files (translations/ombrix_<table>.ts), compiled into the program; a
// language is one such file, found when the program starts.
class AppStrings {
public:
    using Table = std::map<QString, QString>;
    using Parameters = std::vector<std::pair<QString, QString>>;

    // A language as the settings page offers it.
    struct Language {
        QString table; // "en_US", "zh_CN": the name in the file's name
        QString tag;   // the locale tag chosen and stored: "en_us", "zh_Hans_CN", else the table name
        QString name;  // its own name, "English", "简体中文" (key "language_name" of its own table)
    };

    // Table name ("en_US", "zh_CN") → text key → text, for every table built
    // in. A text with plural forms appears in its first form.
    static const std::map<QString, Table> &keys();
    // The keys the program looks up.
    static const std::vector<QString> &knownKeys();
    // Every table built in, ordered by table name.
    static const std::vector<Language> &languages();

    // The text of `key` in the table whose language part (before the first
    // "_") is that of `locale`; the key itself when there is no such table or
    // it lacks the key. There is deliberately no fallback language.
    static QString text(const QString &key, const QString &locale);
    // The same, with every "@name" of each parameter replaced by its value.
    static QString text(const QString &key, const QString &locale, const Parameters &parameters);
    // The form of `key` for `count` by the language's plural rule ("1 photo",
    // "2 photos"), with "@count" and the parameters filled in.
    static QString plural(const QString &key, const QString &locale, int count, const Parameters &parameters = {});
};

} // namespace ombrix
