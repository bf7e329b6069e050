#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/paste_keys.h"
#include "platform/types.h"
#include "platform/vk.h"

namespace marlovent::platform {

// Windows and focus of the whole desktop, mostly of other applications: the
// paste target, the foreground source of a capture, monitors and the cursor.
// Every query on a window that no longer exists answers "no" or nullopt.
class Desktop {
 public:
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  virtual ~Desktop() = default;

  virtual Wnd foreground() = 0;
  // The top-level window that contains `w` (w itself when top-level); none
  // when it does not exist.
  virtual Wnd root(Wnd w) = 0;
  virtual bool exists(Wnd w) = 0;
  virtual bool visible(Wnd w) = 0;
  virtual bool iconic(Wnd w) = 0;
  virtual bool topmost(Wnd w) = 0;
  virtual std::optional<std::string> class_name(Wnd w) = 0;
  // The keys the window pastes with; Ctrl+V when it cannot tell.
  virtual PasteKeys paste_keys(Wnd w) = 0;
  virtual std::optional<std::string> title(Wnd w) = 0;
  virtual std::optional<Rect> rect(Wnd w) = 0;
  // 0 when unknown.
  virtual std::uint32_t pid_of(Wnd w) = 0;
  // The control with keyboard focus inside the top-level window `top`, even
  // when `top` belongs to another thread or process; nullopt when unknown.
  virtual std::optional<Wnd> focused_control(Wnd top) = 0;
  virtual bool focus_control(Wnd top, Wnd control) = 0;
  // Every window below `w`, depth first, parents before their children.
  virtual std::vector<Wnd> descendants(Wnd w) = 0;
  // true when the request was accepted; the switch itself may land later,
  // so callers poll foreground().
  virtual bool set_foreground(Wnd w) = 0;
  // Un-minimises, raises to the top of the z-order and asks the window
  // manager to switch to it; no result, callers check foreground().
  virtual void restore_raise_switch(Wnd w) = 0;
  // An input method composition is in progress in that window.
  virtual bool composing(Wnd w) = 0;
  // The monitor containing the point; nullopt when none does.
  virtual std::optional<Monitor> monitor_at(Point p) = 0;
  virtual std::optional<Monitor> primary() = 0;
  virtual std::optional<PointF> cursor() = 0;
  // Keys and mouse buttons (VK_LBUTTON, ...) held right now.
  virtual bool key_down(Vk key) = 0;
};

}  // namespace marlovent::platform
