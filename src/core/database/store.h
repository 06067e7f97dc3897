#pragma once

#include "database/asset_collection.h"
#include "database/device_collection.h"

namespace ombrix::database {

class StoreThread;

// The opened store, as MyDataBase::database() hands it out.
class Store {
public:
    explicit Store(StoreThread &thread) : assets_(thread), devices_(thread) {}

    AssetCollection &assets() { return assets_; }
    DeviceCollection &devices() { return devices_; }

private:
    AssetCollection assets_;
    DeviceCollection devices_;
};

} // namespace ombrix::database
