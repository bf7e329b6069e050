#pragma once

#include "core/expected.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/autostart.h"

// Starting with the session: the entry that starts the program at sign-in,
// written through the platform's autostart facility.
namespace marlovent::shell {

// A double quote, the path, a double quote, a space and "--autostart". A
// path holding a double quote cannot be quoted safely: InvalidCommandLine.
core::Expected<std::string, platform::AutostartRegistryError> autostart_command_line(
    const std::filesystem::path& executable);

// Enabled writes the entry for `executable`, replacing an earlier one;
// disabled removes it (a missing entry is no error).
core::Expected<void, platform::AutostartRegistryError> set_autostart_registry(platform::Autostart& autostart,
                                                                             const std::filesystem::path& executable,
                                                                             bool enabled);

// What a start does with an entry left from before: an entry whose program
// is gone (a build folder deleted or moved) is written again for the
// running program while the setting is on, and removed while it is off; an
// entry for another program that still exists is taken over only by the
// installed program, so a trial run from a build folder does not move the
// sign-in start away from it. No entry stays none: the person may have
// removed it in the desktop's settings.
enum class AutostartRepair : std::uint8_t { Keep, Rewrite, Remove };

struct AutostartFacts {
  // The program the entry starts; none without a readable entry.
  std::optional<std::filesystem::path> entry_program{};
  bool entry_program_exists = false;
  std::optional<std::filesystem::path> running{};
  bool running_installed = false;
  // The autostart setting.
  bool enabled = false;
};

AutostartRepair autostart_repair(const AutostartFacts& facts);

// Reads the entry, decides and does it. `installed` tells whether a program
// is the installed package's.
core::Expected<AutostartRepair, platform::AutostartRegistryError> repair_autostart_entry(
    platform::Autostart& autostart, bool enabled, const std::optional<std::filesystem::path>& running,
    const std::function<bool(const std::filesystem::path&)>& installed);

// The running program's own file; none when the system cannot tell.
std::optional<std::filesystem::path> current_executable_path();

}  // namespace marlovent::shell
