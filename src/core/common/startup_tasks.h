#pragma once

#include <functional>

namespace ombrix {

// The background work started once the first frame is up. The composition root
// supplies it; each task only starts its work and returns.
struct StartupTasks {
    std::function<void()> storage;
    std::function<void()> services;
};

} // namespace ombrix
