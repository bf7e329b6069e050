#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/process_start.h"

#ifdef MARLOVENT_HAVE_GTK_HOST
#include "hosts/gtk/gtk_host.h"
#endif

#include "platform/clipboard_keeper.h"
#include "platform/drag_drop.h"

namespace {

// The drag facility the commands are built with; the gtk host attaches its
// drags when it starts. One per process, like the desktop it stands for.
[[maybe_unused]] marlovent::platform::DeferredDragDrop& deferred_drag() {
  static marlovent::platform::DeferredDragDrop drag;
  return drag;
}

}  // namespace

#ifdef MARLOVENT_HAVE_X11
#include <memory>

#include "platform/x11/x11_a11y.h"
#include "platform/x11/x11_a11y_client.h"
#include "platform/x11/x11_a11y_reader.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_clipboard_keeper.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_hooks.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"
#include "platform/x11/x11_shortcuts.h"

namespace {

// The x11 groups that connect, kept for the rest of the process; a group
// that cannot connect is left to the sim, which the notice line says.
marlovent::host::DesktopGroups connect_x11(marlovent::host::HostKind host) {
  using namespace marlovent::platform::x11;
  static std::unique_ptr<X11Clipboard> clipboard;
  static std::unique_ptr<X11Desktop> desktop;
  static std::unique_ptr<X11Input> input;
  static std::unique_ptr<X11Hooks> hooks;
  static std::unique_ptr<X11Shortcuts> shortcuts;
  static std::unique_ptr<X11ScreenCapture> screen;
  static std::unique_ptr<X11A11y> a11y;
  static std::unique_ptr<X11A11yClient> a11y_client;
  const auto take = [](auto made, auto& slot) {
    if (made) slot = std::move(*made);
    return slot.get();
  };
  marlovent::host::DesktopGroups groups;
  groups.clipboard = take(X11Clipboard::connect(std::nullopt), clipboard);
  groups.desktop = take(X11Desktop::connect(std::nullopt), desktop);
  groups.input = take(X11Input::connect(std::nullopt), input);
  groups.hooks = take(X11Hooks::connect(std::nullopt), hooks);
  groups.shortcuts = take(X11Shortcuts::connect(std::nullopt), shortcuts);
  groups.screen = take(X11ScreenCapture::connect(std::nullopt), screen);
  // GTK's own accessibility bridge shares libatspi's one connection with
  // any AT-SPI reader in the process, and moving it to our reader's thread
  // stalls the gtk host; beside that host the reader runs in a child of
  // ours, started now so that it hears the focus move before the first
  // capture.
  if (host == marlovent::host::HostKind::Gtk) {
    a11y_client = std::make_unique<X11A11yClient>();
    a11y_client->start_reader();
    groups.a11y = a11y_client.get();
  } else {
    groups.a11y = take(X11A11y::start(), a11y);
    // Focus moves inside other programs reach the win-event hooks from AT-SPI.
    if (hooks && a11y) hooks->set_focus_source(a11y.get());
  }
  groups.drag = &deferred_drag();
  return groups;
}

}  // namespace
#endif

#ifdef MARLOVENT_HAVE_WAYLAND
#include <cstdlib>

#include "host_api/app_config.h"
#include "platform/wayland/portal_keyboard.h"
#include "platform/wayland/portal_shortcuts.h"
#include "platform/wayland/wayland_backend.h"
#endif

#ifdef MARLOVENT_HAVE_GNOME
#include "platform/gnome/gnome_backend.h"
#endif

namespace {

bool wayland_session() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr && *name != '\0';
}

#ifdef MARLOVENT_HAVE_WAYLAND
// The desktop's shortcut portal, where it has one, binds our shortcuts in a
// Wayland session whichever layer serves it: the compositor gives no
// program a global key, and XWayland's grabs work only over X11 windows.
// Returns why the desktop's shortcut portal refused, if it did.
std::string connect_portals(marlovent::host::DesktopGroups& groups) {
  using namespace marlovent::platform::wayland;
  static std::unique_ptr<PortalShortcuts> shortcuts;
  static std::unique_ptr<PortalKeyboard> keyboard;
  std::string refusal;
  if (auto bus = PortalBus::connect()) {
    if (auto connected = PortalShortcuts::connect(std::move(*bus))) {
      shortcuts = std::move(*connected);
      refusal = shortcuts->refusal();
      // Refused, it still tells the settings so where nothing else binds
      // keys; under XWayland the x11 layer's grabs serve instead.
      if (refusal.empty() || groups.layer == marlovent::platform::DesktopLayer::Wayland)
        groups.desktop_shortcuts = shortcuts.get();
    }
  }
  // The paste keys where the compositor gives clients no virtual keyboard.
  if (groups.layer != marlovent::platform::DesktopLayer::Wayland || groups.input != nullptr) return refusal;
  const auto data = marlovent::host::application_data_dir();
  if (!data) return refusal;
  if (auto bus = PortalBus::connect()) {
    if (auto connected = PortalKeyboard::connect(std::move(*bus), PortalTokenStore(*data / "portal-keyboard-grant"))) {
      keyboard = std::move(*connected);
      groups.input = keyboard.get();
    }
  }
  return refusal;
}
#endif

#ifdef MARLOVENT_HAVE_GNOME
// GNOME on Wayland is served by our extension inside the shell where it
// answers; otherwise `missing` says what the person can do about it.
bool connect_gnome_desktop(marlovent::host::DesktopGroups& groups, std::string& missing) {
  using namespace marlovent::platform::gnome;
  static std::optional<GnomeGroups> gnome;
  auto connected = connect_gnome();
  if (!connected) {
    groups.gnome_extension = connected.error().state;
    missing = connected.error().notice;
    return false;
  }
  gnome = std::move(*connected);
  groups.clipboard = gnome->clipboard.get();
  groups.desktop = gnome->desktop.get();
  groups.input = gnome->input.get();
  groups.shortcuts = gnome->shortcuts.get();
  groups.drag = &deferred_drag();
  groups.layer = marlovent::platform::DesktopLayer::Gnome;
  groups.gnome_extension = marlovent::platform::GnomeExtension::Active;
  groups.notice = std::string(kGnomeDesktopNotice);
  return true;
}
#endif

// A Wayland session is served by the wayland backend where the compositor
// lets a program in the background at the clipboard, on GNOME by our Shell
// extension; where neither, by the x11 backend under XWayland, which the
// first line then says, and without XWayland by what the program has.
marlovent::host::DesktopGroups connect_desktop(marlovent::host::HostKind host) {
  marlovent::host::DesktopGroups groups;
  std::string notice;
  // What a GNOME session lacks for the extension to serve it.
  std::string gnome_missing;
#ifdef MARLOVENT_HAVE_GNOME
  if (wayland_session() && marlovent::platform::gnome::gnome_session() && connect_gnome_desktop(groups, gnome_missing))
    return groups;
#endif
  const auto gnome_extension = groups.gnome_extension;
  const char* display = std::getenv("DISPLAY");
  const bool x_display = display != nullptr && *display != '\0';
#ifdef MARLOVENT_HAVE_WAYLAND
  if (wayland_session()) {
    using namespace marlovent::platform::wayland;
    static std::optional<WaylandGroups> wayland;
    auto connected = connect_wayland();
    if (connected) {
      wayland = std::move(*connected);
      groups.clipboard = wayland->clipboard.get();
      groups.desktop = wayland->desktop.get();
      groups.input = wayland->input.get();
      groups.screen = wayland->screen.get();
      groups.drag = &deferred_drag();
      groups.layer = marlovent::platform::DesktopLayer::Wayland;
#ifdef MARLOVENT_HAVE_X11
      // The focused field is read over the accessibility bus, which does
      // not depend on the display server.
      if (host == marlovent::host::HostKind::Gtk) {
        static std::unique_ptr<marlovent::platform::x11::X11A11yClient> a11y_client;
        a11y_client = std::make_unique<marlovent::platform::x11::X11A11yClient>();
        a11y_client->start_reader();
        groups.a11y = a11y_client.get();
      }
#endif
      const bool virtual_keyboard = groups.input != nullptr;
      const std::string refusal = connect_portals(groups);
      groups.notice = marlovent::host::wayland_desktop_notice(
          {.window_list = groups.desktop != nullptr,
           .virtual_keyboard = virtual_keyboard,
           .portal_keyboard = !virtual_keyboard && groups.input != nullptr,
           .portal_shortcuts = groups.desktop_shortcuts != nullptr && refusal.empty(),
           .shortcut_refusal = refusal});
      return groups;
    }
    if (connected.error() == WaylandUnavailable::NoClipboardProtocol) {
      notice = std::string(marlovent::host::kWaylandWithoutClipboardNotice);
      // GTK's windows go to XWayland too, where the x11 backend sees them;
      // without it they stay on Wayland, beside no desktop backend.
      if (x_display) {
        ::setenv("GDK_BACKEND", "x11", 1);
      } else {
        notice = std::string(marlovent::host::kWaylandWithoutClipboardOrXNotice);
      }
    }
  }
#endif
#ifdef MARLOVENT_HAVE_X11
  if (x_display) {
    groups = connect_x11(host);
    // In a Wayland session an X11 display is XWayland's, whatever the reason
    // the wayland layer did not connect.
    groups.layer =
        wayland_session() ? marlovent::platform::DesktopLayer::XWayland : marlovent::platform::DesktopLayer::X11;
  }
#endif
#ifdef MARLOVENT_HAVE_WAYLAND
  if (wayland_session() && groups.any()) {
    const std::string refusal = connect_portals(groups);
    if (!notice.empty())
      notice = marlovent::host::without_clipboard_notice(groups.desktop_shortcuts != nullptr && refusal.empty(), refusal);
  }
#endif
  (void)host;
  if (!notice.empty()) groups.notice = notice + gnome_missing;
  groups.gnome_extension = gnome_extension;
  return groups;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace marlovent;
#ifdef MARLOVENT_HAVE_X11
  // The reader child: before anything else starts, GTK above all.
  if (argc >= 2 && std::string_view(argv[1]) == platform::x11::kA11yReaderSwitch)
    return platform::x11::run_a11y_reader(0, 1, platform::x11::a11y_reader_notice_fd(argc - 2, argv + 2));
#endif
  // The keeper of our last copy, started as the program ends, on the
  // desktop the program served.
  if (argc >= 2 && std::string_view(argv[1]) == platform::kClipboardKeeperSwitch) {
#ifdef MARLOVENT_HAVE_WAYLAND
    if (wayland_session()) {
      if (const auto code = platform::wayland::run_wayland_clipboard_keeper(0, 1)) return *code;
    }
#endif
#ifdef MARLOVENT_HAVE_X11
    return platform::x11::run_clipboard_keeper(0, 1);
#endif
  }
  std::vector<std::string> args(argv, argv + argc);
  if (host::is_help_request(args)) {
    std::fputs(host::usage_text().c_str(), stdout);
    return 0;
  }
#ifdef MARLOVENT_HAVE_GNOME
  if (argc >= 2 && std::string_view(argv[1]) == platform::gnome::kInstallExtensionSwitch)
    return platform::gnome::run_install_extension();
#endif
  host::HostEntry gtk;
#ifdef MARLOVENT_HAVE_GTK_HOST
  host::gtk::prepare_gtk_host_environment();
  gtk = [](const host::HostLaunch& launch) {
    return host::gtk::run_gtk_host(host::gtk::GtkHostOptions{.data_dir = launch.data_dir, .drag_out = &deferred_drag()},
                                   launch.backend, launch.dispatcher, launch.registry, launch.setup);
  };
#endif
  host::run_app(std::move(args), gtk, connect_desktop);
}
