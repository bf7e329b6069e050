#pragma once

// The names programs give themselves in their XDG desktop entries
// (`applications/*.desktop` under the XDG data folders), to label a copy
// with "LibreOffice Writer" or "GNU Image Manipulation Program" rather than
// the process name (soffice.bin, gimp-2.10) the desktop reports.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlovent::platform::xdg {

// What of one entry identifies its program, and its name in the locale.
struct DesktopEntry {
  std::string name;
  // The file names of Exec's program and of TryExec ("mousepad", "gimp-2.10").
  std::vector<std::string> programs;
  std::string startup_wm_class;
  // Categories lists TerminalEmulator.
  bool terminal = false;
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// An application entry that shows: its [Desktop Entry] group of type
// Application, not Hidden, with a Name. `locale` as the C library spells it
// ("ja_JP.UTF-8"): Name[ja_JP] before Name[ja] before Name.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text, std::string_view locale);

// The messages locale of the environment: LC_ALL, LC_MESSAGES, LANG.
std::string message_locale_from_environment();
// $XDG_DATA_HOME/applications then each of $XDG_DATA_DIRS' (their defaults
// when unset), most important first.
std::vector<std::filesystem::path> application_dirs_from_environment();

// The entries of the folders, read on first use and again when one of the
// folders changed; an entry of an earlier folder hides one of the same
// file name in a later folder.
class DesktopEntryIndex {
 public:
  DesktopEntryIndex(std::vector<std::filesystem::path> dirs, std::string locale);

  // The name of the program whose window class is `window_class`
  // (StartupWMClass), else whose program file is `process` (Exec,
  // TryExec); case ignored. None when no entry names it.
  std::optional<std::string> app_name(std::string_view process, std::string_view window_class);
  // The entry app_name takes its name from.
  std::optional<DesktopEntry> entry_of(std::string_view process, std::string_view window_class);

 private:
  void refresh_locked();

  std::vector<std::filesystem::path> dirs_;
  std::string locale_;
  std::mutex mutex_;
  bool read_ = false;
  std::vector<std::filesystem::file_time_type> stamps_;
  std::vector<DesktopEntry> entries_;
};

}  // namespace marlovent::platform::xdg
