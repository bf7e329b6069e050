#pragma once

// Our GNOME Shell extension as files in the person's data folder and as the
// shell sees it. The program installs it; the person enables it (GNOME asks
// nobody else), and the shell reads a newly installed extension only at its
// next start, that is after logging out and in.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace marlovent::platform::gnome {

inline constexpr std::string_view kExtensionUuid = "marlovent@marlovent.org";
// The file beside the extension's code naming the executable it serves.
inline constexpr std::string_view kProgramFile = "program";

enum class InstallOutcome : std::uint8_t { Installed, AlreadyInstalled };

// Copies the extension's folder (`source`: its code, metadata and compiled
// settings schema) into `extensions_dir`/<uuid>, with the path of
// `program` beside it, replacing an older copy; nothing is written where
// the copy there is the same.
core::Expected<InstallOutcome, std::string> install_extension(const std::filesystem::path& source,
                                                              const std::filesystem::path& extensions_dir,
                                                              const std::filesystem::path& program);

// $XDG_DATA_HOME/gnome-shell/extensions, else ~/.local/share/...; empty
// without either.
std::filesystem::path user_extensions_dir();

// The folders the shell reads extensions for every user from:
// $XDG_DATA_DIRS (/usr/local/share:/usr/share without it), each with
// gnome-shell/extensions.
std::vector<std::filesystem::path> system_extensions_dirs();

// The first of `dirs` whose copy of the extension serves `program` (the
// package's copy serves the installed program); empty when none does, and
// the program then installs its own copy for the person.
std::filesystem::path system_extension_serving(const std::vector<std::filesystem::path>& dirs,
                                               const std::filesystem::path& program);

// Where this build keeps the extension's folder ready to install; empty when
// it has none.
std::filesystem::path built_extension_dir();

// The extension as the running shell knows it.
enum class ShellExtensionState : std::uint8_t {
  // The shell has not read it (not installed, or installed since it started).
  Unknown,
  Enabled,
  Disabled,
  // It failed to load, or is out of date for this shell.
  Broken,
};
ShellExtensionState shell_extension_state();

}  // namespace marlovent::platform::gnome
