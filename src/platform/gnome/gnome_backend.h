#pragma once

// The gnome backend: GNOME Shell on Wayland gives programs in the
// background no clipboard, window list or keys, so our extension inside
// the shell hands them over (gnome_shell_bus.h). Chosen where the session
// is GNOME on Wayland and the extension answers us.

#include <memory>
#include <string>

#include "core/expected.h"
#include "platform/desktop_layer.h"
#include "platform/gnome/gnome_clipboard.h"
#include "platform/gnome/gnome_desktop.h"
#include "platform/gnome/gnome_extension.h"
#include "platform/gnome/gnome_shell_bus.h"
#include "platform/gnome/gnome_shortcuts.h"

namespace marlovent::platform::gnome {

struct GnomeGroups {
  // Declared first: it outlives the groups that use it.
  std::unique_ptr<GnomeShellBus> bus;
  std::unique_ptr<GnomeClipboard> clipboard;
  std::unique_ptr<GnomeDesktop> desktop;
  std::unique_ptr<GnomeInput> input;
  std::unique_ptr<GnomeShortcuts> shortcuts;
};

// XDG_CURRENT_DESKTOP names GNOME.
bool gnome_session();

struct GnomeUnavailable {
  GnomeExtension state = GnomeExtension::Off;
  // What the first line adds to the fallback's notice.
  std::string notice;
};

// The extension's groups; where it does not answer, the program's copy of
// the extension is installed for the person to enable (never enabled here)
// and the answer says what the person can do.
core::Expected<GnomeGroups, GnomeUnavailable> connect_gnome();

// The switch that installs the extension for the person and ends.
inline constexpr std::string_view kInstallExtensionSwitch = "--install-gnome-extension";
// Installs this build's extension into the person's data folder and says so
// (what to do next included); the exit code.
int run_install_extension();

inline constexpr std::string_view kGnomeDesktopNotice =
    "marlovent: running on GNOME on Wayland, through Marlovent's GNOME Shell extension: the clipboard, the window "
    "list, the paste keys and the shortcuts";

}  // namespace marlovent::platform::gnome
