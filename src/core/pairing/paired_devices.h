#pragma once

#include "core/database/device.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ombrix {

namespace database {
class MyDataBase;
class Store;
} // namespace database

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

// The Device collection of the store, opened on first use. The first use
// also removes records with an empty UUID left by earlier versions: such a
// record stood for "any phone that sends no UUID".
class StoredPairedDevices : public PairedDevices {
public:
    explicit StoredPairedDevices(database::MyDataBase &database);
    QCoro::Task<qint64> countByDeviceUuid(QString deviceUuid) override;
    QCoro::Task<> insert(database::Device device) override;

private:
    QCoro::Task<database::Store *> store();

    database::MyDataBase *database_;
    bool cleanedUp_ = false;
};

} // namespace ombrix
