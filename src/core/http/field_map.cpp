#include "http/field_map.h"

#include <QStringList>

#include <algorithm>

namespace ombrix::http {

void FieldMap::set(const QString &key, QString value)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == key; });
    if (it != entries_.end())
        it->second = std::move(value);
    else
        entries_.emplace_back(key, std::move(value));
}

std::optional<QString> FieldMap::value(const QString &key) const
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == key; });
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

bool FieldMap::remove(const QString &key)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == key; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

QString FieldMap::toDisplayString() const
{
    QStringList parts;
    for (const auto &[key, value] : entries_)
        parts << key + QStringLiteral(": ") + value;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace ombrix::http
