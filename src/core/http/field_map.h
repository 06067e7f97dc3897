#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace ombrix::http {

// Text keys to text values in the order the keys first arrived; writing a key
// again replaces its value in place (form bodies and multipart text parts).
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

    // "{key: value, key: value}", the way the log lines show a map.
    QString toDisplayString() const;

    bool operator==(const FieldMap &) const = default;

private:
    std::vector<std::pair<QString, QString>> entries_;
};

} // namespace ombrix::http
