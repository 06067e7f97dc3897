#pragma once

#include "common/process_instance.h"

#include <QCoro/QCoroTask>

namespace ombrix {

// The preference store. Loading it touches the disk, so it is asynchronous and
// started only once the window's first frame is up.
class StorageUtils : public ProcessInstance<StorageUtils> {
public:
    QCoro::Task<> init();
};

} // namespace ombrix
