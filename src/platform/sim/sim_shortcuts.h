#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcuts.h"

namespace marlovent::platform::sim {

// A registry of accelerators, compared as exact texts. Tests press and
// release them; the handler runs on the pressing thread.
class SimShortcuts final : public GlobalShortcuts {
 public:
  core::Expected<void, std::string> add(std::string accelerator,
                                       std::function<void(bool pressed)> handler) override;
  core::Expected<void, std::string> remove(std::string_view accelerator) override;

  // Another program holds this accelerator; add() fails with the text.
  void refuse(std::string accelerator, std::string message);
  // Every add() fails with the text; nullopt heals.
  void refuse_all(std::optional<std::string> message);
  // false when nothing is registered under the accelerator.
  bool press(std::string_view accelerator);
  bool release(std::string_view accelerator);
  std::vector<std::string> registered() const;

  static constexpr std::string_view kAlreadyRegistered = "shortcut already registered";
  static constexpr std::string_view kNotRegistered = "shortcut not registered";

 private:
  bool deliver(std::string_view accelerator, bool pressed);

  mutable std::mutex mutex_;
  std::map<std::string, std::function<void(bool)>, std::less<>> handlers_;
  std::map<std::string, std::string, std::less<>> refused_;
  std::optional<std::string> refuse_all_;
};

}  // namespace marlovent::platform::sim
