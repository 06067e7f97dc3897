#pragma once

#include "core/database/asset_collection.h"
#include "core/database/device_collection.h"
#include "core/database/phone_address_collection.h"

namespace ombrix::database {

class StoreThread;

// The opened store, as MyDataBase::database() hands it out. `reader` runs
// the long reads on a connection of its own, so that they never hold up a
// write.
class Store {
public:
    Store(StoreThread &thread, StoreThread &reader)
        : assets_(thread, reader)
        , devices_(thread)
        , phoneAddresses_(thread)
    {
    }

    AssetCollection &assets() { return assets_; }
    DeviceCollection &devices() { return devices_; }
    PhoneAddressCollection &phoneAddresses() { return phoneAddresses_; }

private:
    AssetCollection assets_;
    DeviceCollection devices_;
    PhoneAddressCollection phoneAddresses_;
};

} // namespace ombrix::database
