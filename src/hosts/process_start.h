#pragma once

#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "core/state_registry.h"
#include "hosts/bridge.h"
#include "host_api/host.h"
#include "platform/platform.h"

namespace marlovent::host {

// true when any argument after the program path is exactly "--autostart".
bool is_autostart_launch(std::span<const std::string> args);

// true when an argument after the program path is exactly "--help" or "-h".
bool is_help_request(std::span<const std::string> args);

// What `marlovent --help` prints: every option the program takes, the two
// it starts its own helpers with among them. The manual page says the same.
std::string usage_text();

enum class HostKind : std::uint8_t { Gtk, Web };

// What the process finds in its environment at start.
struct LaunchEnvironment {
  // DISPLAY or WAYLAND_DISPLAY names a display.
  bool display = false;
  // MARLOVENT_HOST and MARLOVENT_PLATFORM.
  std::optional<std::string> host{};
  std::optional<std::string> platform{};
};

LaunchEnvironment launch_environment_from_process();

// The first line of output, in the words a person reads it in.
inline constexpr std::string_view kX11DesktopNotice = "marlovent: running on this X11 desktop";
inline constexpr std::string_view kWaylandDesktopNotice =
    "marlovent: running on this Wayland desktop, through the compositor's clipboard, window list and virtual "
    "keyboard";
// The Wayland notice for what the session gave: the compositor's clipboard
// always, its window list and virtual keyboard where it has them, the paste
// keys through the desktop's portal where it has no virtual keyboard, and
// the shortcuts where the desktop's portal binds them. With the window
// list and the virtual keyboard and no portal it is kWaylandDesktopNotice.
struct WaylandReach {
  bool window_list = false;
  bool virtual_keyboard = false;
  bool portal_keyboard = false;
  bool portal_shortcuts = false;
  // Why the desktop's shortcut portal binds none, where it refused.
  std::string shortcut_refusal;
};
std::string wayland_desktop_notice(const WaylandReach& reach);
// The XWayland fallback's notice, with the shortcuts' portal where it binds
// them, or why it does not.
std::string without_clipboard_notice(bool portal_shortcuts, std::string_view shortcut_refusal = {});
// A compositor without a clipboard protocol for programs in the background.
inline constexpr std::string_view kWaylandWithoutClipboardNotice =
    "marlovent: this Wayland desktop gives programs in the background no access to the clipboard, so Marlovent "
    "runs through XWayland: it sees copies made in X11 programs only, and pastes only into them";
// The same without an X11 display: the program keeps what needs no desktop.
inline constexpr std::string_view kWaylandWithoutClipboardOrXNotice =
    "marlovent: this Wayland desktop gives programs in the background no access to the clipboard and there is no "
    "XWayland display, so Marlovent keeps its history, its window and its tray but sees no copies of other "
    "programs and pastes into none";
inline constexpr std::string_view kSimulatedOnRequestNotice =
    "marlovent: running on a simulated desktop, which other applications' copies do not reach "
    "(MARLOVENT_PLATFORM=sim)";
inline constexpr std::string_view kNoDesktopBackendNotice =
    "marlovent: running on a simulated desktop, which other applications' copies do not reach "
    "(no desktop backend for this display yet)";
inline constexpr std::string_view kNoDisplayNotice =
    "marlovent: no display, so this is a trial of the interface in a browser on a simulated desktop: "
    "copies come from its controls, not from other applications (with a display, MARLOVENT_HOST=web "
    "serves the real desktop in a browser)";

struct LaunchPlan {
  HostKind host = HostKind::Web;
  // MARLOVENT_PLATFORM=sim: the whole desktop is simulated, links and
  // updates included, as tests want it. Otherwise the sim stands in only for
  // the desktop backend this display does not have yet; links open in the
  // real browser and the updater reads the real release feed.
  bool sim_requested = false;
  // The first line of output: which platform runs, and why.
  std::string notice{};
};

// The gtk host where a display is there (and the gtk host was built), the
// web host without one or with MARLOVENT_HOST=web.
LaunchPlan plan_launch(const LaunchEnvironment& environment, bool gtk_available);

using HostSetup = std::function<core::Expected<void, std::string>(host::Host&, host::Bridge&)>;

// What a host entry gets: the same for every host.
struct HostLaunch {
  std::filesystem::path data_dir;
  platform::PlatformBackend& backend;
  const commands::Dispatcher& dispatcher;
  std::shared_ptr<core::StateRegistry> registry;
  HostSetup setup;
};

// Runs a host until it exits and returns its exit code; an error means the
// host could not be made at all.
using HostEntry = std::function<core::Expected<int, std::string>(const HostLaunch&)>;

// Facilities of the desktop backend of this display that take the sim's
// place; a group the backend lacks stays null and the sim serves it. They
// live for the rest of the process.
struct DesktopGroups {
  platform::Clipboard* clipboard = nullptr;
  platform::Desktop* desktop = nullptr;
  platform::Input* input = nullptr;
  platform::Hooks* hooks = nullptr;
  platform::GlobalShortcuts* shortcuts = nullptr;
  platform::DesktopShortcuts* desktop_shortcuts = nullptr;
  platform::DragDrop* drag = nullptr;
  platform::ScreenCapture* screen = nullptr;
  platform::A11y* a11y = nullptr;
  // The first line of output when the backend connected; the X11 notice
  // when empty.
  std::string notice{};
  // Which layer the groups belong to; the sim's when no group connected.
  platform::DesktopLayer layer = platform::DesktopLayer::Simulated;
  platform::GnomeExtension gnome_extension = platform::GnomeExtension::NotGnome;
  bool any() const { return clipboard || desktop || input || hooks || shortcuts || screen || a11y; }
};
// Connects the backend to the display; asked only when a display is there
// and the sim was not requested. Empty in builds without a backend.
// The host the process runs is given: some groups cannot live beside it.
using DesktopConnect = std::function<DesktopGroups(HostKind host)>;

// The whole process: picks host and platform, builds the commands, runs the
// host with setup as its ready step and ends the process with the host's
// exit code. Fatal start-up failures end it with code 101 and a message on
// standard error. `gtk` is empty in builds without the gtk host.
[[noreturn]] void run_app(std::vector<std::string> args, const HostEntry& gtk, const DesktopConnect& desktop = {});

}  // namespace marlovent::host
