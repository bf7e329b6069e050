#include "platform/xdg/xdg_autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/private_files.h"

namespace marlovent::platform::xdg {
namespace {

constexpr std::string_view kEntryFileName = "marlovent.desktop";

AutostartRegistryError os_failure(int code) { return AutostartRegistryError::registry(code != 0 ? code : EIO); }

}  // namespace

XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir) : dir_(std::move(autostart_dir)) {}

std::filesystem::path XdgAutostart::entry_path() const { return dir_ / kEntryFileName; }

core::Expected<void, AutostartRegistryError> XdgAutostart::set(std::optional<std::string> command_line) {
  if (!command_line) {
    if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) return std::unexpected(os_failure(errno));
    return {};
  }
  auto text = desktop_entry_text(*command_line);
  if (!text) return std::unexpected(text.error());
  if (auto written = core::write_private_file_atomic(entry_path(), *text); !written) {
    return std::unexpected(os_failure(written.error().value()));
  }
  return {};
}

std::optional<std::filesystem::path> default_autostart_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    const std::filesystem::path path(config);
    // Relative values are invalid and must be ignored.
    if (path.is_absolute()) return path / "autostart";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config" / "autostart";
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> split_command_line(std::string_view command_line) {
  std::vector<std::string> arguments;
  std::size_t pos = 0;
  while (pos < command_line.size()) {
    std::size_t end = 0;
    std::string argument;
    if (command_line[pos] == '"') {
      end = command_line.find('"', pos + 1);
      if (end == std::string_view::npos) return std::nullopt;
      argument = std::string(command_line.substr(pos + 1, end - pos - 1));
      ++end;
    } else {
      end = std::min(command_line.find(' ', pos), command_line.size());
      argument = std::string(command_line.substr(pos, end - pos));
    }
    if (argument.empty()) return std::nullopt;
    arguments.push_back(std::move(argument));
    if (end == command_line.size()) break;
    if (command_line[end] != ' ' || end + 1 == command_line.size()) return std::nullopt;
    pos = end + 1;
  }
  if (arguments.empty()) return std::nullopt;
  return arguments;
}

std::string quote_exec_argument(std::string_view argument) {
  // Quoting level first, then the field codes, then the string escapes.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  value.reserve(quoted.size());
  for (const char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

core::Expected<std::string, AutostartRegistryError> desktop_entry_text(std::string_view command_line) {
  if (!is_storable_command_line(command_line)) {
    return std::unexpected(AutostartRegistryError::invalid_command_line());
  }
  const auto arguments = split_command_line(command_line);
  if (!arguments) return std::unexpected(AutostartRegistryError::invalid_command_line());
  std::string exec;
  for (const auto& argument : *arguments) {
    if (!exec.empty()) exec.push_back(' ');
    exec += quote_exec_argument(argument);
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Marlovent\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace marlovent::platform::xdg
