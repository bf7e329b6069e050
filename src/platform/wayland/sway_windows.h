#pragma once

// Where the focused window is, as sway tells a client of its IPC socket
// ($SWAYSOCK): the Wayland protocols give a client no other window's place,
// and the window list of the compositor names no places either.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/types.h"

namespace marlovent::platform::wayland {

struct SwayWindow {
  // The window's content, without sway's border and title bar, in the
  // layout's logical pixels.
  Rect content{};
  // The app_id of a Wayland window, the X11 class of an XWayland one: what
  // the compositor's window list names it by.
  std::string app_id;
  std::string title;
  std::uint32_t pid = 0;
};

// The focused window of a tree as `get_tree` answers it; none when no
// window has the focus (an empty workspace).
std::optional<SwayWindow> focused_window_in(const core::Json& tree);

// Asks sway now; none without sway's socket or when it does not answer.
std::optional<SwayWindow> sway_focused_window();

// $SWAYSOCK names a socket that answers.
bool sway_answers();

}  // namespace marlovent::platform::wayland
