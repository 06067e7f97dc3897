#include "storage/storage_utils.h"

namespace ombrix {

QCoro::Task<> StorageUtils::init()
{
    co_return;
}

} // namespace ombrix
