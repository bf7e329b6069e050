/*
 * Writes, removes and reads back the entry that starts the program at sign-in. set passes the
 * command line to desktop_entry_text, which splits it, quotes each argument and builds the text
 * that is then written atomically. command_line goes the other way: it finds the Exec line, has
 * exec_arguments undo the escapes and rebuilds the program's own form. Both directions must agree,
 * so a change to quote_exec_argument needs its counterpart in exec_arguments. The file holds the
 * setting; nothing is cached between calls.
 */
#include "platform/xdg/xdg_autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "core/private_files.h"

namespace marlovent::platform::xdg {
namespace {

constexpr std::string_view kEntryFileName = "marlovent.desktop";

// A zero code would read as success, so EIO takes its place.
AutostartRegistryError os_failure(int code) { return AutostartRegistryError::registry(code != 0 ? code : EIO); }

}  // namespace

XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir) : dir_(std::move(autostart_dir)) {}

std::filesystem::path XdgAutostart::entry_path() const { return dir_ / kEntryFileName; }

core::Expected<void, AutostartRegistryError> XdgAutostart::set(std::optional<std::string> command_line) {
  if (!command_line) {
    if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) return std::unexpected(os_failure(errno));
    return {};
  }
  // The text is built before the file is touched, so a refused command line leaves an existing
  // entry as it was.
  auto text = desktop_entry_text(*command_line);
  if (!text) return std::unexpected(text.error());
  if (auto written = core::write_private_file_atomic(entry_path(), *text); !written) {
    return std::unexpected(os_failure(written.error().value()));
  }
  return {};
}

std::optional<std::string> XdgAutostart::command_line() const {
  std::ifstream file(entry_path());
  if (!file) return std::nullopt;
  std::string line;
  bool in_main_group = false;
  while (std::getline(file, line)) {
    if (line.starts_with('[')) {
      // The match is exact, and any other group header switches the flag off, so an Exec line of a
      // desktop action is not taken.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group || !line.starts_with("Exec=")) continue;
    // The 5 is the length of "Exec=". The first such line in the group decides; each path from
    // here returns.
    const auto arguments = exec_arguments(std::string_view(line).substr(5));
    // The program's form quotes the path and leaves the rest plain, so a
    // path with a quote or an argument with a space has no such form.
    if (!arguments || arguments->front().find('"') != std::string::npos) return std::nullopt;
    // Exec="/opt/my app/m" "--quiet" comes back as "/opt/my app/m" --quiet, which
    // split_command_line accepts again.
    std::string command = "\"" + arguments->front() + "\"";
    for (std::size_t i = 1; i < arguments->size(); ++i) {
      const std::string& argument = (*arguments)[i];
      if (argument.find_first_of(" \"") != std::string::npos) return std::nullopt;
      command += " " + argument;
    }
    return command;
  }
  return std::nullopt;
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

// Take "/opt/my app/m" --quiet: the quotes stand at 0 and 14, so `end` becomes 15, the space there
// is checked, and the next argument starts at 16 and runs to the end at 23.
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
      // Without a further space find returns npos, and min turns that into the end of the line.
      end = std::min(command_line.find(' ', pos), command_line.size());
      argument = std::string(command_line.substr(pos, end - pos));
    }
    // Two spaces in a row give an empty argument here and so refuse the whole line.
    if (argument.empty()) return std::nullopt;
    arguments.push_back(std::move(argument));
    if (end == command_line.size()) break;
    // A closing quote must be followed by a space, so "a"b is refused, and so is a line that ends
    // in a space.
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
    // The escaping backslash goes in ahead of its character. A $ becomes \$ here and \\$ after the
    // second pass; 50% becomes 50%% and is not changed again.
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

// Undoes quote_exec_argument in reverse order: "a\\$b" first becomes "a\$b", then a$b. The
// function of the same name in desktop_entries.cpp is a separate, lenient one that keeps field
// codes and accepts an unclosed quote.
std::optional<std::vector<std::string>> exec_arguments(std::string_view exec_value) {
  std::string value;
  for (std::size_t i = 0; i < exec_value.size(); ++i) {
    const char c = exec_value[i];
    if (c != '\\' || i + 1 == exec_value.size()) {
      value.push_back(c);
      continue;
    }
    const char next = exec_value[++i];
    switch (next) {
      case 's': value.push_back(' '); break;
      case 'n': value.push_back('\n'); break;
      case 't': value.push_back('\t'); break;
      case 'r': value.push_back('\r'); break;
      default: value.push_back(next); break;
    }
  }
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < value.size()) {
    // Runs of spaces are skipped, unlike in split_command_line, because the entry may have been
    // written by another program.
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        const char c = value[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < value.size()) {
          argument.push_back(value[i++]);
          continue;
        }
        argument.push_back(c);
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < value.size() && value[i] != ' ') argument.push_back(value[i++]);
    }
    std::string plain;
    // Field codes are examined after unquoting, so a single % is refused inside quotes as well.
    for (std::size_t k = 0; k < argument.size(); ++k) {
      if (argument[k] != '%') {
        plain.push_back(argument[k]);
        continue;
      }
      if (k + 1 < argument.size() && argument[k + 1] == '%') {
        plain.push_back('%');
        ++k;
        continue;
      }
      return std::nullopt;
    }
    arguments.push_back(std::move(plain));
  }
  // A returned list is never empty; command_line relies on that when it calls front().
  if (arguments.empty()) return std::nullopt;
  return arguments;
}

core::Expected<std::string, AutostartRegistryError> desktop_entry_text(std::string_view command_line) {
  // This must precede the split, which would itself accept a newline inside an argument; written
  // into Exec, that newline would begin a new line of the entry.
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
