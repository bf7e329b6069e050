#pragma once

#include <cstdint>
#include "core/expected.h"
#include <optional>
#include <string>
#include <string_view>

namespace marlovent::platform {

struct AutostartRegistryError {
  enum class Kind : std::uint8_t { InvalidCommandLine, Registry };

  Kind kind = Kind::Registry;
  // The system's error code for Registry; 0 otherwise.
  std::int32_t code = 0;

  static AutostartRegistryError invalid_command_line() { return {Kind::InvalidCommandLine, 0}; }
  static AutostartRegistryError registry(std::int32_t code) { return {Kind::Registry, code}; }
  friend bool operator==(const AutostartRegistryError&, const AutostartRegistryError&) = default;
};

// The start-at-sign-in entry (the Run value on Windows, an XDG autostart
// file on Linux). The command line is built by the caller; backends store it
// as given.
class Autostart {
 public:
  Autostart() = default;
  Autostart(const Autostart&) = delete;
  Autostart& operator=(const Autostart&) = delete;
  virtual ~Autostart() = default;

  // A command line writes the entry, replacing an earlier one; nullopt
  // deletes it, and deleting a missing entry succeeds.
  virtual core::Expected<void, AutostartRegistryError> set(std::optional<std::string> command_line) = 0;
  // The stored entry's command line in the form set() takes; nullopt when
  // there is none or it cannot be read back in that form.
  virtual std::optional<std::string> command_line() const = 0;
};

// A command line with a control character could smuggle extra lines into a
// desktop entry; every backend refuses it with InvalidCommandLine.
bool is_storable_command_line(std::string_view command_line);

}  // namespace marlovent::platform
