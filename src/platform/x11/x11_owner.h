#pragma once

// Who holds a selection: the process of the X client behind its owner
// window, found through the X-Resource extension (the server's own word on
// a local client's pid) and else the owner window's _NET_WM_PID, and
// whether that process shows a window of its own on the desktop.

#include <cstdint>
#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace marlovent::platform::x11 {

struct SelectionHolder {
  // 0: no owner, or none could be found for it.
  std::uint32_t pid = 0;
  // No top-level window of the desktop belongs to that process.
  bool windowless = false;
  // The class of its top-level window, when it has one.
  std::optional<std::string> window_class;
};

// The process behind the client that created `window`; 0 when unknown.
std::uint32_t client_pid_of(Display* display, Window window);

// The process of the holder of `selection` now: one or two round trips.
std::uint32_t selection_holder_pid(Display* display, Atom selection);
// Whether a top-level window of the desktop belongs to `pid`, and its
// class: a round trip or two per window.
void describe_holder(Display* display, SelectionHolder& holder);

}  // namespace marlovent::platform::x11
