#pragma once

// The wayland backend's groups over one connection to the compositor.

#include <memory>
#include <optional>
#include <string>

#include "core/expected.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_desktop.h"
#include "platform/wayland/wayland_input.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "platform/wayland/wayland_session.h"

namespace marlovent::platform::wayland {

struct WaylandGroups {
  // Declared first: it outlives the groups that use it.
  std::unique_ptr<WaylandSession> session;
  std::unique_ptr<WaylandClipboard> clipboard;
  // Null where the compositor does not offer what they are built on.
  std::unique_ptr<WaylandDesktop> desktop;
  std::unique_ptr<WaylandInput> input;
  // Null also where the window in front cannot be placed on the screen.
  std::unique_ptr<WaylandScreenCapture> screen;
};

enum class WaylandUnavailable : std::uint8_t {
  // No compositor answers on $WAYLAND_DISPLAY.
  NoCompositor,
  // The compositor gives programs in the background no clipboard access.
  NoClipboardProtocol,
};

core::Expected<WaylandGroups, WaylandUnavailable> connect_wayland();

// The keeper process of the wayland backend (platform/clipboard_keeper.h):
// it serves the blocks as the selection until another program takes it or
// the compositor goes. The exit code; none, and nothing read, where the
// compositor gives no clipboard access and the x11 layer served instead.
std::optional<int> run_wayland_clipboard_keeper(int in, int out);

}  // namespace marlovent::platform::wayland
