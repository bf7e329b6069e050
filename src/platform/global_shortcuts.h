#pragma once

#include "core/expected.h"
#include <functional>
#include <string>
#include <string_view>

namespace marlovent::platform {

// System-wide hot keys. Accelerators are texts like
// "CommandOrControl+Alt+Space"; the handler is told about the press (true)
// and the release (false) and runs on the main thread.
class GlobalShortcuts {
 public:
  GlobalShortcuts() = default;
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;
  virtual ~GlobalShortcuts() = default;

  // The error is a text the caller appends to its registration message.
  virtual core::Expected<void, std::string> add(std::string accelerator,
                                               std::function<void(bool pressed)> handler) = 0;
  virtual core::Expected<void, std::string> remove(std::string_view accelerator) = 0;
};

}  // namespace marlovent::platform
