#include "storage/storage_utils.h"

#include <stdexcept>

namespace ombrix {

StorageUtils::StorageUtils(std::optional<QString> documentsFolder)
    : documentsFolder_(std::move(documentsFolder))
{
}

QCoro::Task<> StorageUtils::init()
{
    if (!documentsFolder_)
        throw std::runtime_error("no documents folder");
    co_return;
}

std::optional<QString> StorageUtils::read(const QString &key) const
{
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void StorageUtils::write(const QString &key, const QString &value)
{
    values_[key] = value;
}

QStringList StorageUtils::getKeys() const
{
    QStringList keys;
    for (const auto &entry : values_)
        keys.append(entry.first);
    return keys;
}

} // namespace ombrix
