#pragma once

// The windows group of the wayland backend: the compositor's list of every
// toplevel window gives the window in front, its title and application id,
// and lets us bring one back to the front. Two compositors' lists feed it:
// wlroots' foreign-toplevel protocol, and KWin's own window management,
// which KWin grants only to a program whose desktop entry asks for it, and
// which also names each window's process and place. Otherwise Wayland tells
// a client nothing of other windows' places, of the pointer or of held keys:
// those answer "unknown", so placement falls back to a screen edge.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "platform/desktop.h"
#include "platform/wayland/wayland_session.h"
#include "platform/xdg/desktop_entries.h"

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct org_kde_plasma_window_management;
struct org_kde_plasma_window;
struct wl_output;

namespace marlovent::platform::wayland {

class WaylandDesktop final : public Desktop {
 public:
  // Before the session starts; an error when the compositor lists no
  // toplevels to clients.
  static core::Expected<std::unique_ptr<WaylandDesktop>, std::string> attach(WaylandSession& session);
  ~WaylandDesktop() override;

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

  // Waits up to `limit` until another program's window has the focus, as
  // the compositor last told: after one of ours let the keyboard go, it
  // comes back to a window a moment later. False when none has it then.
  bool wait_for_focused_window(std::chrono::milliseconds limit);

  struct Toplevel {
    WaylandDesktop* owner = nullptr;
    // One of the two, by the list the compositor offers.
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    org_kde_plasma_window* window = nullptr;
    Wnd id{};
    std::string title, app_id;
    bool activated = false, minimized = false;
    // KWin's list only: 0 and nothing where the compositor does not say.
    std::uint32_t pid = 0;
    std::optional<Rect> area;
    // What arrives before the next "done" (KWin: before its first full
    // state; each change after it stands alone).
    std::string pending_title, pending_app_id;
    bool pending_activated = false, pending_minimized = false;
    std::uint32_t pending_pid = 0;
    std::optional<Rect> pending_area;
    bool described = false;
    bool closed = false;
  };
  struct Output {
    wl_output* output = nullptr;
    std::string name;
    Rect area{};
    std::int32_t scale = 1;
  };

 private:
  friend struct ToplevelListener;
  friend struct OutputListener;
  friend struct PlasmaWindowListener;
  WaylandDesktop(WaylandSession& session, zwlr_foreign_toplevel_manager_v1* manager,
                 org_kde_plasma_window_management* plasma);
  void applied(Toplevel& toplevel);
  void closed(Toplevel& toplevel);
  Toplevel* live(Wnd w);
  void activate(Toplevel& toplevel);
  void unminimize(Toplevel& toplevel);
  std::optional<Toplevel> find(Wnd w);
  std::vector<Monitor> monitors();

  // The process behind a window: sway names it for the focused one.
  std::uint32_t process_of(const Toplevel& toplevel);

  WaylandSession& session_;
  zwlr_foreign_toplevel_manager_v1* manager_;
  org_kde_plasma_window_management* plasma_;
  // Which program a window's process is, for the keys it pastes with.
  xdg::DesktopEntryIndex entries_{xdg::application_dirs_from_environment(), ""};
  std::mutex mutex_;
  std::condition_variable focus_changed_;
  std::uint64_t next_id_ = 1;
  // Owned here, touched by the event thread; the fields others read are
  // copied under the mutex.
  std::map<std::uint64_t, std::unique_ptr<Toplevel>> toplevels_;
  Wnd foreground_{};
  std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace marlovent::platform::wayland
