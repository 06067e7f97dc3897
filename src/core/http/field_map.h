#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace ombrix::http {

// Text keys to text values in the order the keys first arrived; writing a key
// again replaces its value in place (form bodies and multipart text parts).
// Lookups are hashed, so filling a map from a peer's body is linear.
class FieldMap {
public:
    void set(const QString &key, QString value);
    std::optional<QString> value(const QString &key) const;
    bool contains(const QString &key) const { return value(key).has_value(); }
    bool remove(const QString &key);
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // "{key: value, key: value}", the way the log lines show a map; cut short
    // and with control characters escaped, since keys and values come from outside.
    QString toDisplayString() const;

    bool operator==(const FieldMap &other) const { return entries_ == other.entries_; }

private:
    std::vector<std::pair<QString, QString>> entries_;
    QHash<QString, std::size_t> positions_; // key → index in entries_
};

} // namespace ombrix::http
