#pragma once

#include "core/expected.h"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/autostart.h"

namespace marlovent::platform::xdg {

// The sign-in entry of a Linux session: "marlovent.desktop" in the user's
// XDG autostart folder. The command line comes in the form the program
// builds everywhere (a quoted path, then plain arguments); each argument is
// written into Exec quoted and escaped by the Desktop Entry rules, so no
// path can end the line or add keys to the entry.
class XdgAutostart final : public Autostart {
 public:
  // The folder that holds the entry, such as ~/.config/autostart.
  explicit XdgAutostart(std::filesystem::path autostart_dir);

  // Written to a temporary file and renamed over the entry; deleting a
  // missing entry succeeds. File-system failures are Registry with errno.
  core::Expected<void, AutostartRegistryError> set(std::optional<std::string> command_line) override;
  // Read from the entry's Exec line, whoever wrote it.
  std::optional<std::string> command_line() const override;

  std::filesystem::path entry_path() const;

 private:
  std::filesystem::path dir_;
};

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else
// $HOME/.config/autostart; none without either.
std::optional<std::filesystem::path> default_autostart_dir();

// Splits a command line of the program's form: arguments separated by single
// spaces, an argument in double quotes taken whole. None for an unbalanced
// quote or an empty argument.
std::optional<std::vector<std::string>> split_command_line(std::string_view command_line);

// One argument as a Desktop Entry Exec value holds it: in double quotes, with
// `"`, "`", "$" and "\" escaped for the quoting, "%" doubled for the field
// codes, and the string escapes applied on top (so "\" becomes "\\\\").
std::string quote_exec_argument(std::string_view argument);

// The arguments of an Exec value as the Desktop Entry rules read them: the
// string escapes first, then double-quoted arguments with their backslash
// escapes, "%%" as "%". None for an unclosed quote or a field code, which
// no entry of ours holds.
std::optional<std::vector<std::string>> exec_arguments(std::string_view exec_value);

// The whole entry text for a command line; InvalidCommandLine when the line
// holds a control character or does not split.
core::Expected<std::string, AutostartRegistryError> desktop_entry_text(std::string_view command_line);

}  // namespace marlovent::platform::xdg
