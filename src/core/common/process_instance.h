#pragma once

#include <QtGlobal>

#include <typeinfo>

namespace ombrix {

// The process-wide object of a component: app/main.cpp builds each component
// with its collaborators and installs it here; code that the design lets reach
// a component through `instance()` finds it. Tests build their own objects and
// never install them.
template <typename T>
class ProcessInstance {
public:
    static T &instance()
    {
        if (!current)
            qFatal("%s::instance() used before the composition root installed it", typeid(T).name());
        return *current;
    }
    static bool hasInstance() { return current != nullptr; }
    static void setInstance(T *object) { current = object; }

private:
    static inline T *current = nullptr;
};

} // namespace ombrix
