#pragma once

#include <QString>

#include <any>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace ombrix {

// A registry of shared objects keyed by type. The first registration of a type
// wins: a later put of the same type is discarded, so an object that was handed
// out once is never replaced behind its readers' backs.
class DependencyContainer {
public:
    template <typename T>
    void put(std::shared_ptr<T> object)
    {
        objects_.try_emplace(std::type_index(typeid(T)), std::move(object));
    }

    // Throws std::logic_error for a type that was never registered.
    template <typename T>
    std::shared_ptr<T> find() const
    {
        const auto it = objects_.find(std::type_index(typeid(T)));
        if (it == objects_.end())
            throw std::logic_error(std::string("no object registered for ") + typeid(T).name());
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    template <typename T>
    bool contains() const
    {
        return objects_.contains(std::type_index(typeid(T)));
    }

    static DependencyContainer &instance()
    {
        static DependencyContainer container;
        return container;
    }

private:
    std::unordered_map<std::type_index, std::any> objects_;
};

} // namespace ombrix
