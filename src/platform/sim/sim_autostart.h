#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/autostart.h"

namespace marlovent::platform::sim {

class SimAutostart final : public Autostart {
 public:
  core::Expected<void, AutostartRegistryError> set(std::optional<std::string> command_line) override;
  std::optional<std::string> command_line() const override { return value(); }

  // Every later call fails with this system error code; nullopt heals.
  void fail_with(std::optional<std::int32_t> code);
  // The stored entry; nullopt when there is none.
  std::optional<std::string> value() const;
  void set_value(std::optional<std::string> value);
  std::size_t calls() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
  std::optional<std::int32_t> fail_code_;
  std::size_t calls_ = 0;
};

}  // namespace marlovent::platform::sim
