#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace marlovent::core {

// One instance per service type, registered by setup and never removed. The
// lock covers a single lookup, never a command body.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> service) {
    std::lock_guard lock(mutex_);
    return services_.try_emplace(std::type_index(typeid(T)), std::move(service)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    const auto found = services_.find(std::type_index(typeid(T)));
    if (found == services_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace marlovent::core
