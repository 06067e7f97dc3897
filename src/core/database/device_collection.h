#pragma once

#include "core/database/device.h"

#include <QCoro/QCoroTask>
#include <QList>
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

    // One record per paired phone: for each non-empty deviceUuid, its latest
    // record (the name the phone sent last), in the order the phones first paired.
    QCoro::Task<QList<Device>> latestPerUuid() const;
    // Removes every record of this deviceUuid (the user forgot the phone), in
    // one transaction, and returns how many went.
    QCoro::Task<qint64> removeByDeviceUuid(QString deviceUuid);

private:
    StoreThread *thread_;
};

} // namespace ombrix::database
