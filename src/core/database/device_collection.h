#pragma once

#include "core/database/device.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ombrix::database {

class StoreThread;

// The Device records: phones the user allowed to pair.
class DeviceCollection {
public:
    explicit DeviceCollection(StoreThread &thread)
        : thread_(&thread)
    {
    }

    // Stores a new record (id kAssignOnInsertId) in a transaction of its own
    // and returns its id once committed.
    QCoro::Task<qint64> insert(Device device);
    // How many records carry exactly this deviceUuid (case-sensitive).
    QCoro::Task<qint64> countByDeviceUuid(QString deviceUuid) const;
    // Removes the records whose deviceUuid is the empty text, which earlier
    // versions stored for phones that sent none, and returns how many went.
    QCoro::Task<qint64> removeEmptyUuids();

private:
    StoreThread *thread_;
};

} // namespace ombrix::database
