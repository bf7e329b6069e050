/*
 * Maps accelerator texts to handlers and simulates key presses on them. press() and release()
 * share deliver(), which looks up the handler under the lock and runs it after unlocking.
 */
#include "platform/sim/sim_shortcuts.h"

namespace marlovent::platform::sim {

core::Expected<void, std::string> SimShortcuts::add(std::string accelerator,
                                                   std::function<void(bool pressed)> handler) {
  std::lock_guard lock(mutex_);
  // The blanket refusal outranks a refusal for one accelerator, which outranks the duplicate
  // check. A failed add leaves an existing handler in place.
  if (refuse_all_) return std::unexpected(*refuse_all_);
  if (const auto it = refused_.find(accelerator); it != refused_.end()) return std::unexpected(it->second);
  if (handlers_.contains(accelerator)) return std::unexpected(std::string(kAlreadyRegistered));
  handlers_.emplace(std::move(accelerator), std::move(handler));
  return {};
}

core::Expected<void, std::string> SimShortcuts::remove(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  const auto it = handlers_.find(accelerator);
  if (it == handlers_.end()) return std::unexpected(std::string(kNotRegistered));
  handlers_.erase(it);
  return {};
}

void SimShortcuts::refuse(std::string accelerator, std::string message) {
  std::lock_guard lock(mutex_);
  // Affects later add() calls only; a shortcut that is already registered keeps firing. A second
  // refusal replaces the message.
  refused_[std::move(accelerator)] = std::move(message);
}

void SimShortcuts::refuse_all(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  refuse_all_ = std::move(message);
}

bool SimShortcuts::press(std::string_view accelerator) { return deliver(accelerator, true); }

bool SimShortcuts::release(std::string_view accelerator) { return deliver(accelerator, false); }

std::vector<std::string> SimShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Follows the map's sorted order, not the order of registration.
  for (const auto& [accelerator, handler] : handlers_) out.push_back(accelerator);
  return out;
}

bool SimShortcuts::deliver(std::string_view accelerator, bool pressed) {
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(mutex_);
    const auto it = handlers_.find(accelerator);
    if (it == handlers_.end()) return false;
    // A copy, so the handler stays alive while it runs even if it removes its own entry.
    handler = it->second;
  }
  // Outside the lock: a handler may re-register its own shortcut.
  if (handler) handler(pressed);
  return true;
}

}  // namespace marlovent::platform::sim
