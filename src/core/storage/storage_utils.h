#pragma once

#include "common/process_instance.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace ombrix {

// The preference store: text keys → text values, kept in memory and saved to
// the preference files in the documents folder. Loading touches the disk, so
// it is asynchronous and started only once the window's first frame is up.
class StorageUtils : public ProcessInstance<StorageUtils> {
public:
    // `documentsFolder` absent: the platform reports none, so nothing can be
    // loaded or saved; values still hold in memory for the run.
    explicit StorageUtils(std::optional<QString> documentsFolder = std::nullopt);

    // Throws when the store cannot be loaded.
    QCoro::Task<> init();

    // The latest value written, saved or not.
    std::optional<QString> read(const QString &key) const;
    // Readable at once; saved to disk afterwards.
    void write(const QString &key, const QString &value);
    QStringList getKeys() const;

private:
    std::optional<QString> documentsFolder_;
    std::map<QString, QString> values_;
};

} // namespace ombrix
