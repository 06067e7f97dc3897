#pragma once

#include "database/device.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ombrix {

namespace database {
class MyDataBase;
}

// The phones the user allowed to pair, as the pairing and heartbeat routes
// see them. Failures are thrown.
class PairedDevices {
public:
    virtual ~PairedDevices() = default;
    // Stored records whose deviceUuid equals `deviceUuid` exactly.
    virtual QCoro::Task<qint64> countByDeviceUuid(QString deviceUuid) = 0;
    // Ends once the record is committed.
    virtual QCoro::Task<> insert(database::Device device) = 0;
};

// The Device collection of the store, opened on first use.
class StoredPairedDevices : public PairedDevices {
public:
    explicit StoredPairedDevices(database::MyDataBase &database);
    QCoro::Task<qint64> countByDeviceUuid(QString deviceUuid) override;
    QCoro::Task<> insert(database::Device device) override;

private:
    database::MyDataBase *database_;
};

} // namespace ombrix
