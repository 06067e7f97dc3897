#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace ombrix {

// The window's texts in both languages, and the rule that turns a text key
// and a locale tag into what is shown.
class AppStrings {
public:
    using Table = std::map<QString, QString>;
    using Parameters = std::vector<std::pair<QString, QString>>;

    // Table name ("en_US", "zh_CN") → text key → text.
    static const std::map<QString, Table> &keys();

    // The text of `key` in the table whose language part (before the first
    // "_") is that of `locale`; the key itself when there is no such table or
    // it lacks the key. There is deliberately no fallback language.
    static QString text(const QString &key, const QString &locale);
    // The same, with every "@name" of each parameter replaced by its value.
    static QString text(const QString &key, const QString &locale, const Parameters &parameters);
};

} // namespace ombrix
