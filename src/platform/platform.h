#pragma once

#include <string_view>

#include "core/clock.h"
#include "platform/a11y.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/desktop_layer.h"
#include "platform/desktop_shortcuts.h"
#include "platform/drag_drop.h"
#include "platform/global_shortcuts.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/ocr.h"
#include "platform/processes.h"
#include "platform/screen_capture.h"
#include "platform/shell_open.h"
#include "platform/tray.h"
#include "platform/types.h"
#include "platform/updater.h"
#include "platform/vk.h"

namespace marlovent::platform {

// One of each facility, handed to setup code as a single value. It does not
// own anything: the backend that made it does, and outlives every user.
struct Platform {
  core::Clock& clock;
  Clipboard& clipboard;
  Desktop& desktop;
  Input& input;
  Hooks& hooks;
  Processes& processes;
  ShellOpen& shell;
  Autostart& autostart;
  DragDrop& drag;
  GlobalShortcuts& shortcuts;
  Tray& tray;
  Updater& updater;
  A11y& a11y;
  ScreenCapture& screen;
  Ocr& ocr;
  DesktopLayer layer = DesktopLayer::Simulated;
  // Where the desktop binds our shortcuts itself (its shortcut portal);
  // null where the program grabs its keys through `shortcuts`.
  DesktopShortcuts* desktop_shortcuts = nullptr;
  // `screen` copies what the desktop shows; false where it stands in for a
  // screen the desktop does not let us copy.
  bool screen_copy = true;
  // Our GNOME Shell extension where the session is GNOME on Wayland.
  GnomeExtension gnome_extension = GnomeExtension::NotGnome;
};

// What main() holds: the owner of one backend's facilities (sim, x11, ...).
class PlatformBackend {
 public:
  PlatformBackend() = default;
  PlatformBackend(const PlatformBackend&) = delete;
  PlatformBackend& operator=(const PlatformBackend&) = delete;
  virtual ~PlatformBackend() = default;

  virtual Platform platform() = 0;
  // "sim", "x11", ...
  virtual std::string_view name() const = 0;
};

}  // namespace marlovent::platform
