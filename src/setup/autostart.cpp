#include "setup/autostart.h"

#include <cstdint>
#include <system_error>

#include "core/utf8.h"

namespace marlovent::shell {
namespace {

// The largest data a Run value takes, in UTF-16 units with the closing NUL.
constexpr std::uint64_t kMaxCommandLineUnits = 2'147'483'647;

}  // namespace

core::Expected<std::string, platform::AutostartRegistryError> autostart_command_line(
    const std::filesystem::path& executable) {
  const std::string path = core::to_valid_utf8_lossy(executable.native());
  if (path.find('"') != std::string::npos) {
    return std::unexpected(platform::AutostartRegistryError::invalid_command_line());
  }
  std::string command_line = "\"" + path + "\" --autostart";
  if (core::utf16_length(command_line) + 1 > kMaxCommandLineUnits) {
    return std::unexpected(platform::AutostartRegistryError::invalid_command_line());
  }
  return command_line;
}

core::Expected<void, platform::AutostartRegistryError> set_autostart_registry(platform::Autostart& autostart,
                                                                             const std::filesystem::path& executable,
                                                                             bool enabled) {
  if (!enabled) return autostart.set(std::nullopt);
  auto command_line = autostart_command_line(executable);
  if (!command_line) return std::unexpected(command_line.error());
  return autostart.set(std::move(*command_line));
}

std::optional<std::filesystem::path> current_executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace marlovent::shell
