/*
 * Installs the extension's files into a folder the shell reads and finds out which copy serves
 * which program. Each installed copy carries kProgramFile with the program's path and a newline;
 * install_extension() writes it and system_extension_serving() compares it. The folder helpers
 * work from environment variables or a build setting, and an empty path from them means there is
 * no such folder, which callers check before installing. shell_extension_state() asks the running
 * shell what it makes of the extension.
 */
#include "platform/gnome/gnome_extension.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace marlovent::platform::gnome {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty. That cannot equal a program line, which has at
// least its newline, so a missing program file does not match.
std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under `root`, as paths relative to it.
std::vector<fs::path> files_under(const fs::path& root, std::error_code& error) {
  std::vector<fs::path> out;
  // An error ends the walk and leaves the list incomplete; the caller tests `error` before using
  // it.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root));
  }
  return out;
}

}  // namespace

// Compares first and writes only if something differs, so repeated calls leave a current copy
// alone. A new copy is built in full beside the target and then swapped in; failures come back as
// text for the person.
core::Expected<InstallOutcome, std::string> install_extension(const fs::path& source, const fs::path& extensions_dir,
                                                              const fs::path& program) {
  std::error_code error;
  const auto files = files_under(source, error);
  if (error || files.empty()) return std::unexpected("the extension's files are missing from " + source.string());
  const fs::path target = extensions_dir / std::string(kExtensionUuid);
  const std::string program_line = program.string() + "\n";
  // A copy that serves another program counts as different even if its other files are equal. For
  // the program /opt/a the line is "/opt/a" and a newline.
  bool same = contents_of(target / std::string(kProgramFile)) == program_line;
  for (const auto& file : files) {
    if (!same) break;
    same = contents_of(source / file) == contents_of(target / file);
  }
  if (same) return InstallOutcome::AlreadyInstalled;
  // A fresh folder moved into place: the shell never reads half a copy.
  std::string staging_name(kExtensionUuid);
  staging_name.append(".new");
  const fs::path staging = extensions_dir / staging_name;
  // Clears what an interrupted install left behind; stale files there would otherwise move into
  // place with the new ones.
  fs::remove_all(staging, error);
  for (const auto& file : files) {
    fs::create_directories((staging / file).parent_path(), error);
    if (error) return std::unexpected("cannot write " + staging.string() + ": " + error.message());
    fs::copy_file(source / file, staging / file, fs::copy_options::overwrite_existing, error);
    if (error) return std::unexpected("cannot write " + (staging / file).string() + ": " + error.message());
  }
  {
    std::ofstream out(staging / std::string(kProgramFile), std::ios::binary | std::ios::trunc);
    out << program_line;
    // Flushed here because a buffered write may fail only now, and that must show before the old
    // copy is removed.
    if (!out.flush()) return std::unexpected("cannot write " + staging.string());
  }
  // A rename does not replace a folder that has files in it, so the old one goes first. If it
  // cannot be removed, the rename fails and reports that. Staging sits in the same parent folder,
  // so this is a move and not a copy.
  fs::remove_all(target, error);
  fs::rename(staging, target, error);
  if (error) return std::unexpected("cannot install into " + target.string() + ": " + error.message());
  return InstallOutcome::Installed;
}

fs::path user_extensions_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative value is passed over in favour of HOME. With XDG_DATA_HOME=/data the result is
  // /data/gnome-shell/extensions.
  if (data != nullptr && *data == '/') return fs::path(data) / "gnome-shell" / "extensions";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return fs::path(home) / ".local" / "share" / "gnome-shell" / "extensions";
  return {};
}

std::vector<fs::path> system_extensions_dirs() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // An empty variable counts as unset. For "/usr/share:share" the result has one folder, under
  // /usr/share; empty entries drop out like relative ones.
  std::string_view rest = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  std::vector<fs::path> out;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto dir = rest.substr(0, colon);
    // A relative entry would name a folder of wherever the program runs.
    if (dir.starts_with('/')) out.push_back(fs::path(dir) / "gnome-shell" / "extensions");
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

// The first folder whose program file names exactly this program wins, in the order of `dirs`;
// copies made for other programs are passed over.
fs::path system_extension_serving(const std::vector<fs::path>& dirs, const fs::path& program) {
  const std::string program_line = program.string() + "\n";
  for (const auto& dir : dirs) {
    const fs::path folder = dir / std::string(kExtensionUuid);
    if (contents_of(folder / std::string(kProgramFile)) == program_line) return folder;
  }
  return {};
}

// Fixed when the program is built; the empty path tells callers that there is nothing to install.
fs::path built_extension_dir() {
#ifdef MARLOVENT_GNOME_EXTENSION_BUILD_DIR
  return fs::path(MARLOVENT_GNOME_EXTENSION_BUILD_DIR);
#else
  return {};
#endif
}

// Uses the session bus directly, so it can be asked when GnomeShellBus could not connect. It
// blocks for up to 5 seconds, and Unknown covers a missing bus, a failed call and a reply without
// a state.
ShellExtensionState shell_extension_state() {
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection == nullptr) return ShellExtensionState::Unknown;
  const std::string uuid(kExtensionUuid);
  GVariant* answer = g_dbus_connection_call_sync(
      connection, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
      g_variant_new("(s)", uuid.c_str()), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(connection);
  if (answer == nullptr) return ShellExtensionState::Unknown;
  GVariant* info = g_variant_get_child_value(answer, 0);
  double state = 0;
  // The shell sends the number as a double; a value of another type would count as not found.
  const bool known = g_variant_lookup(info, "state", "d", &state);
  g_variant_unref(info);
  g_variant_unref(answer);
  if (!known) return ShellExtensionState::Unknown;
  // The shell's numbers: 1 enabled, 2 disabled, 3 error, 4 out of date,
  // 6 initialized (read, never enabled).
  switch (static_cast<int>(state)) {
    case 1: return ShellExtensionState::Enabled;
    case 2:
    case 6: return ShellExtensionState::Disabled;
    case 3:
    case 4: return ShellExtensionState::Broken;
    default: return ShellExtensionState::Unknown;
  }
}

}  // namespace marlovent::platform::gnome
