/*
 * Keeps one autostart command line in memory behind a mutex. set() can be refused by the storable
 * check or by a scripted error code, while set_value() writes the same slot without either.
 */
#include "platform/sim/sim_autostart.h"

namespace marlovent::platform::sim {

core::Expected<void, AutostartRegistryError> SimAutostart::set(std::optional<std::string> command_line) {
  std::lock_guard lock(mutex_);
  // Counted before the checks, so refused and failed calls show up in calls() too.
  ++calls_;
  if (command_line && !is_storable_command_line(*command_line)) {
    return std::unexpected(AutostartRegistryError::invalid_command_line());
  }
  // Checked before the assignment, so a failing call leaves the stored entry as it was.
  if (fail_code_) return std::unexpected(AutostartRegistryError::registry(*fail_code_));
  value_ = std::move(command_line);
  return {};
}

void SimAutostart::fail_with(std::optional<std::int32_t> code) {
  std::lock_guard lock(mutex_);
  fail_code_ = code;
}

std::optional<std::string> SimAutostart::value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SimAutostart::set_value(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  value_ = std::move(value);
}

std::size_t SimAutostart::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace marlovent::platform::sim
