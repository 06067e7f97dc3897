/*
 * Keeps the entries in a vector in arrival order, with a hash from key to index beside it. set()
 * and remove() change both together, because value() uses the index it finds without checking it.
 */
#include "core/http/field_map.h"

#include "core/http/http_limits.h"
#include "core/log/xlog.h"

namespace ombrix::http {

void FieldMap::set(const QString &key, QString value)
{
    const auto known = positions_.constFind(key);
    if (known != positions_.constEnd()) {
        entries_[*known].second = std::move(value);
        return;
    }
    // Taken before the append, so the size is the new entry's index: the third key gets 2.
    positions_.insert(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
}

std::optional<QString> FieldMap::value(const QString &key) const
{
    const auto known = positions_.constFind(key);
    if (known == positions_.constEnd())
        return std::nullopt;
    return entries_[*known].second;
}

bool FieldMap::remove(const QString &key)
{
    const auto known = positions_.constFind(key);
    if (known == positions_.constEnd())
        return false;
    entries_.erase(entries_.begin() + qsizetype(*known));
    // Entries behind the erased one have moved down, so all positions are rebuilt, in linear time:
    // removing a from a, b, c leaves b at 0 and c at 1.
    positions_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        positions_.insert(entries_[i].first, i);
    return true;
}

QString FieldMap::toDisplayString() const
{
    QString text = QStringLiteral("{");
    for (const auto &[key, value] : entries_) {
        // Enough is gathered to fill the shown length; the rest is never copied.
        if (text.size() > kMaxLoggedChars)
            break;
        if (text.size() > 1)
            text += QStringLiteral(", ");
        text += key.left(kMaxLoggedChars) + QStringLiteral(": ") + value.left(kMaxLoggedChars);
    }
    if (text.size() <= kMaxLoggedChars)
        text += QLatin1Char('}');
    return XLog::outside(text, kMaxLoggedChars);
}

} // namespace ombrix::http
