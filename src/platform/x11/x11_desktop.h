#pragma once

// The windows-and-focus group of the x11 backend, over EWMH.
//
// - The foreground is `_NET_ACTIVE_WINDOW` (none while the window manager
//   has not set it); without a window manager that supports it, the
//   top-level window that holds the input focus.
// - A window's root is its top-level client: the nearest window with
//   WM_STATE going up, else the child of the root window.
// - Visible: viewable and not `_NET_WM_STATE_HIDDEN`; minimised: HIDDEN or
//   WM_STATE Iconic; topmost: `_NET_WM_STATE_ABOVE`; the class is WM_CLASS's
//   class part, the process `_NET_WM_PID`.
// - The control that has the focus inside another program is not visible
//   to X (toolkits keep it on their side), so it is never found: a target
//   then takes keys as a whole window.
// - Activation asks the window manager with a `_NET_ACTIVE_WINDOW` client
//   message (source 2, a pager-like request that managers grant) and
//   raises; without a manager the input focus is set directly. The switch
//   lands asynchronously: callers poll foreground().
// - One monitor per X screen: its size, and `_NET_WORKAREA` as work area.
//
// Every call takes one lock on a connection of its own; any thread.

#include <cstdint>
#include "core/expected.h"
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/x11/x11_display.h"
#include "platform/xdg/desktop_entries.h"

namespace marlovent::platform::x11 {

class X11Desktop final : public Desktop {
 public:
  static core::Expected<std::unique_ptr<X11Desktop>, std::string> connect(std::optional<std::string> display_name);

  Wnd foreground() override;
  Wnd root(Wnd w) override;
  bool exists(Wnd w) override;
  bool visible(Wnd w) override;
  bool iconic(Wnd w) override;
  bool topmost(Wnd w) override;
  std::optional<std::string> class_name(Wnd w) override;
  PasteKeys paste_keys(Wnd w) override;
  std::optional<std::string> title(Wnd w) override;
  std::optional<Rect> rect(Wnd w) override;
  std::uint32_t pid_of(Wnd w) override;
  std::optional<Wnd> focused_control(Wnd top) override;
  bool focus_control(Wnd top, Wnd control) override;
  std::vector<Wnd> descendants(Wnd w) override;
  bool set_foreground(Wnd w) override;
  void restore_raise_switch(Wnd w) override;
  bool composing(Wnd w) override;
  std::optional<Monitor> monitor_at(Point p) override;
  std::optional<Monitor> primary() override;
  std::optional<PointF> cursor() override;
  bool key_down(Vk key) override;

 private:
  explicit X11Desktop(DisplayConnection connection);

  // The 32-bit items of a property; nullopt when it is absent.
  std::optional<std::vector<unsigned long>> property_longs(::Window w, Atom property, Atom type);
  std::vector<Atom> wm_state_atoms(::Window w);
  bool exists_locked(::Window w);
  ::Window foreground_locked();
  ::Window root_locked(::Window w);
  bool iconic_locked(::Window w);
  // A window manager that keeps `_NET_ACTIVE_WINDOW` is running.
  bool ewmh_active_window_locked();
  void request_activation_locked(::Window w);

  // Which program a window's process is, for the keys it pastes with.
  xdg::DesktopEntryIndex entries_{xdg::application_dirs_from_environment(), ""};
  Monitor screen_monitor_locked();

  std::mutex mutex_;
  DisplayConnection x_;
  Atom net_active_window_;
  Atom net_wm_state_;
  Atom net_wm_state_hidden_;
  Atom net_wm_state_above_;
  Atom net_wm_pid_;
  Atom net_wm_name_;
  Atom net_workarea_;
  Atom net_supporting_wm_check_;
  Atom net_supported_;
  Atom wm_state_;
  Atom utf8_string_;
};

}  // namespace marlovent::platform::x11
