/*
 * Connects the program to Marlovent's extension inside GNOME Shell and, where that fails, works
 * out what the person can do about it. connect_gnome() opens the bus and builds the groups on it;
 * on failure it may copy the extension into the person's folder, then asks the shell for its state
 * to choose the notice. run_install_extension() does the same copying on request and reports
 * through printed text and an exit code. Both identify the running program by the path behind
 * /proc/self/exe, which ties a copy of the extension to one program.
 */
#include "platform/gnome/gnome_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace marlovent::platform::gnome {

namespace {

constexpr std::string_view kEnableHow =
    "turn on \"Marlovent\" in GNOME's Extensions app (or run: gnome-extensions enable marlovent@marlovent.org) so "
    "that Marlovent reaches every program";

// Installs this build's copy of the extension for the person; the answer
// says whether the shell can have read it yet.
bool installed_now() {
  const auto source = built_extension_dir();
  const auto target = user_extensions_dir();
  std::error_code error;
  if (source.empty() || target.empty() || !std::filesystem::is_directory(source, error)) return false;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  // The package's copy serves the installed program: a copy in the home
  // folder would only hide it from the shell, and outlive the package.
  if (!system_extension_serving(system_extensions_dirs(), self).empty()) return false;
  const auto outcome = install_extension(source, target, self);
  // True only for a copy written just now. An identical copy already in place and a failed install
  // both give false, and the caller then goes by the shell's own state.
  return outcome && *outcome == InstallOutcome::Installed;
}

}  // namespace

int run_install_extension() {
  const auto source = built_extension_dir();
  const auto target = user_extensions_dir();
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // Looked up before the source folder is checked: a build with nothing to install still
    // succeeds when a shared copy serves it.
    if (const auto shared = system_extension_serving(system_extensions_dirs(), self); !shared.empty()) {
      std::printf("marlovent: the GNOME Shell extension is installed for every user in %s: %s\n", shared.c_str(),
                  std::string(kEnableHow).c_str());
      return 0;
    }
  }
  // `error` still holds the result of read_symlink: without the program's path no copy could be
  // tied to it.
  if (source.empty() || target.empty() || error) {
    std::fprintf(stderr, "marlovent: this build has no GNOME Shell extension to install\n");
    return 1;
  }
  const auto outcome = install_extension(source, target, self);
  if (!outcome) {
    std::fprintf(stderr, "marlovent: %s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("marlovent: the GNOME Shell extension is %s in %s: log out and back in, then %s\n",
              *outcome == InstallOutcome::Installed ? "installed" : "already installed",
              (target / std::string(kExtensionUuid)).c_str(), std::string(kEnableHow).c_str());
  return 0;
}

bool gnome_session() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktop == nullptr) return false;
  // A list separated by ':' ("ubuntu:GNOME").
  std::string_view rest(desktop);
  // Entries are compared whole and with case. "ubuntu:GNOME" first yields "ubuntu", then drops 7
  // characters and matches "GNOME"; with no colon left, substr takes the whole rest.
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    if (rest.substr(0, colon) == "GNOME") return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

core::Expected<GnomeGroups, GnomeUnavailable> connect_gnome() {
  auto bus = GnomeShellBus::connect();
  if (!bus) {
    GnomeUnavailable why;
    if (bus.error() == ShellUnavailable::Refused) {
      // Returns before installed_now(): the extension is there already, so installing would not
      // help.
      why.state = GnomeExtension::Failed;
      why.notice = "; Marlovent's GNOME Shell extension serves another Marlovent process or another copy of it";
      return std::unexpected(why);
    }
    // Mutter without the shell (or no session bus): no extension to speak of.
    if (bus.error() == ShellUnavailable::NoShell) {
      why.state = GnomeExtension::NotGnome;
      return std::unexpected(why);
    }
    const bool fresh = installed_now();
    const auto state = shell_extension_state();
    if (state == ShellExtensionState::Broken) {
      // Tested before `fresh`, so a failure the shell reports is told even when a copy was written
      // just now. The branches below leave the state at its default, Off.
      why.state = GnomeExtension::Failed;
      why.notice = "; Marlovent's GNOME Shell extension failed to start in this shell";
    } else if (fresh || state == ShellExtensionState::Unknown) {
      why.notice = "; Marlovent installed its GNOME Shell extension: log out and back in, then ";
      why.notice += kEnableHow;
    } else {
      why.notice = "; ";
      why.notice += kEnableHow;
    }
    return std::unexpected(why);
  }
  GnomeGroups groups;
  groups.clipboard = std::make_unique<GnomeClipboard>(**bus);
  groups.desktop = std::make_unique<GnomeDesktop>(**bus);
  groups.input = std::make_unique<GnomeInput>(**bus, *groups.desktop);
  groups.shortcuts = std::make_unique<GnomeShortcuts>(**bus);
  // Moving the pointer leaves the bus object where it is, so the references the groups took above
  // stay valid.
  groups.bus = std::move(*bus);
  return groups;
}

}  // namespace marlovent::platform::gnome
