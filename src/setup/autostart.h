#pragma once

#include "core/expected.h"
#include <filesystem>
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

// The running program's own file; none when the system cannot tell.
std::optional<std::filesystem::path> current_executable_path();

}  // namespace marlovent::shell
