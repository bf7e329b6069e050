/*
 * Keeps a table of the compositor's toplevel windows and answers the program's questions about
 * them, along with the output's place and size. Listener callbacks gather what the compositor
 * sends in the pending fields of a Toplevel; applied() copies these to the published fields under
 * mutex_, moves foreground_ and wakes waiters. Queries work on a copy taken by find(), so they
 * hold no lock while they go on to ask sway or read /proc. Requests to a window run through
 * session_.call(), where live() gives the real entry under the mutex. Window ids come from a
 * counter and are not reused, so an id kept after its window closed finds nothing.
 */
#include "platform/wayland/wayland_desktop.h"

#include <errno.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/wayland/sway_windows.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
#include "plasma-window-management-client-protocol.h"
#endif

namespace marlovent::platform::wayland {

namespace {

// The cast to unsigned char comes first because std::tolower is undefined for negative values,
// which a plain char holds for bytes above 127.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The name of a process, as the kernel keeps it (cut to 15 bytes).
std::string command_of(std::uint32_t pid) {
  // A process can end between the listing of /proc and this open; the read then leaves the string
  // empty, which matches no program name.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string command;
  std::getline(comm, command);
  return lowered(command);
}

// Wayland's own protocols name no window's process. The newest process of ours or the
// user's whose name is the program the application id names stands in: the
// source of a copy is told by its program, not by which of its processes.
std::uint32_t pid_of_program(const std::string& program) {
  // Without a name there is nothing to match, and 0 is the answer for "no process known"
  // throughout.
  if (program.empty()) return 0;
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::uint32_t best = 0;
  std::error_code error;
  // With the error_code overload, a /proc that cannot be opened gives an empty range instead of an
  // exception, and the result stays 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes; the test also keeps std::stoul below from
    // throwing on names such as "self".
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // The kernel's name is cut to 15 bytes, so the wanted one is cut alike:
    // "gnome-terminal-server" is compared as "gnome-terminal-". The name read is in lower case, so
    // `program` has to be as well to match.
    if (command_of(static_cast<std::uint32_t>(std::stoul(name))) != program.substr(0, 15)) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    // Our own process is left out even when its name matches; among the others the highest pid
    // wins.
    if (pid != self) best = std::max(best, pid);
  }
  return best;
}

// Our own windows are in the compositor's list like any other, under the
// program's name, with nothing else that tells them apart from a client's
// side: the window in front is the last other program's, as the paste
// target and the source of a copy want it.
bool is_own_app_id(std::string_view app_id) {
  // An empty application id says nothing about the owner, so such a window counts as another
  // program's unless its pid tells otherwise.
  return !app_id.empty() && lowered(app_id) == lowered(program_invocation_short_name);
}

// Where the compositor names the process, ours are known by it.
bool is_own(const WaylandDesktop::Toplevel& t) {
  return is_own_app_id(t.app_id) || (t.pid != 0 && t.pid == static_cast<std::uint32_t>(::getpid()));
}

}  // namespace

// Callbacks for wlroots' list, with the Toplevel or the desktop as user data. Title, application
// id and state arrive as separate events and only touch pending fields; "done" closes the group
// and publishes it in one step, so a reader does not see a new title beside an old application id.
struct ToplevelListener {
  using T = WaylandDesktop::Toplevel;
  static T& of(void* data) { return *static_cast<T*>(data); }
  static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) { of(data).pending_title = text; }
  static void app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) { of(data).pending_app_id = text; }
  static void output_enter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void output_leave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    T& t = of(data);
    // The array carries the whole set of states, not a change to it: a state that is missing has
    // ended, so both flags start from false.
    t.pending_activated = false;
    t.pending_minimized = false;
    const auto* values = static_cast<const std::uint32_t*>(states->data);
    // wl_array counts its size in bytes: a size of 8 holds two states.
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
      if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t.pending_activated = true;
      if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) t.pending_minimized = true;
    }
  }
  static void done(void* data, zwlr_foreign_toplevel_handle_v1*) { of(data).owner->applied(of(data)); }
  static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) { of(data).owner->closed(of(data)); }
  static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kListener{&title, &app_id, &output_enter, &output_leave,
                                                                      &state, &done,   &closed,       &parent};

  static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto& desktop = *static_cast<WaylandDesktop*>(data);
    auto made = std::make_unique<T>();
    made->owner = &desktop;
    made->handle = handle;
    // The listener keeps a raw pointer to the Toplevel. It stays good after the move into the map
    // below, since moving a unique_ptr leaves the object where it is.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kListener, made.get());
    std::lock_guard lock(desktop.mutex_);
    // The lock covers both the counter and the map, which other threads search through find().
    made->id = Wnd{desktop.next_id_++};
    desktop.toplevels_[made->id.id] = std::move(made);
  }
  static void finished(void*, zwlr_foreign_toplevel_manager_v1*) {}
  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{&toplevel, &finished};
};

#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
// KWin's list: a window's full state arrives once, closed by initial_state;
// every change after it is sent alone, with no "done" of its own.
struct PlasmaWindowListener {
  using T = WaylandDesktop::Toplevel;
  static T& of(void* data) { return *static_cast<T*>(data); }
  // Before the first full state is complete, changes only collect in the pending fields, so no
  // half-described window is published. After it, each change is applied at once, since no closing
  // event will follow.
  static void changed(T& t) {
    if (t.described) t.owner->applied(t);
  }
  static void title(void* data, org_kde_plasma_window*, const char* text) {
    of(data).pending_title = text;
    changed(of(data));
  }
  static void app_id(void* data, org_kde_plasma_window*, const char* text) {
    of(data).pending_app_id = text;
    changed(of(data));
  }
  static void state(void* data, org_kde_plasma_window*, std::uint32_t flags) {
    T& t = of(data);
    t.pending_activated = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
    t.pending_minimized = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED) != 0;
    changed(t);
  }
  static void desktop(void*, org_kde_plasma_window*, std::int32_t) {}
  static void icon_name(void*, org_kde_plasma_window*, const char*) {}
  static void unmapped(void* data, org_kde_plasma_window*) { of(data).owner->closed(of(data)); }
  static void initial_state(void* data, org_kde_plasma_window*) {
    // Set before applying: from here on changed() publishes each later event by itself.
    of(data).described = true;
    of(data).owner->applied(of(data));
  }
  static void parent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
  static void geometry(void* data, org_kde_plasma_window*, std::int32_t x, std::int32_t y, std::uint32_t width,
                       std::uint32_t height) {
    // The protocol gives a corner and a size, while Rect holds edges: x 100 with width 800 gives
    // left 100 and right 900.
    of(data).pending_area = Rect{x, y, x + static_cast<std::int32_t>(width), y + static_cast<std::int32_t>(height)};
    changed(of(data));
  }
  static void icon(void*, org_kde_plasma_window*) {}
  static void pid(void* data, org_kde_plasma_window*, std::uint32_t value) {
    of(data).pending_pid = value;
    changed(of(data));
  }
  static void named(void*, org_kde_plasma_window*, const char*) {}
  static void menu(void*, org_kde_plasma_window*, const char*, const char*) {}
  static constexpr org_kde_plasma_window_listener kListener{
      &title, &app_id, &state, &desktop, &icon_name, &unmapped, &initial_state, &parent, &geometry,
      &icon,  &pid,    &named, &named,   &menu,      &named,    &named,         &named};

  static void show_desktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}
  static void window(void* data, org_kde_plasma_window_management* manager, std::uint32_t internal_id) {
    auto& desktop = *static_cast<WaylandDesktop*>(data);
    auto made = std::make_unique<T>();
    made->owner = &desktop;
    // KWin announces only a number; the window object has to be requested with it, and its
    // description follows as events on that object. The listener is therefore added here, before
    // further events are dispatched.
    made->window = org_kde_plasma_window_management_get_window(manager, internal_id);
    if (made->window == nullptr) return;
    org_kde_plasma_window_add_listener(made->window, &kListener, made.get());
    std::lock_guard lock(desktop.mutex_);
    made->id = Wnd{desktop.next_id_++};
    desktop.toplevels_[made->id.id] = std::move(made);
  }
  static void stacking(void*, org_kde_plasma_window_management*, wl_array*) {}
  static void stacking_uuids(void*, org_kde_plasma_window_management*, const char*) {}
  static void window_with_uuid(void*, org_kde_plasma_window_management*, std::uint32_t, const char*) {}
  static constexpr org_kde_plasma_window_management_listener kManagerListener{&show_desktop, &window, &stacking,
                                                                              &stacking_uuids, &window_with_uuid};
};
#endif

struct OutputListener {
  using O = WaylandDesktop::Output;
  static O& of(void* data) { return *static_cast<O*>(data); }
  // Position and size come in separate events, so each handler keeps what the other has set. From
  // an empty area, a position of (1920, 0) gives the edges {1920, 0, 1920, 0}; a mode of 2560x1440
  // then makes it {1920, 0, 4480, 1440}. The other order ends with the same rectangle.
  static void geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                       const char* make, const char* model, std::int32_t) {
    O& o = of(data);
    const auto width = o.area.width();
    const auto height = o.area.height();
    o.area = Rect{x, y, static_cast<std::int32_t>(x + width), static_cast<std::int32_t>(y + height)};
    o.name = std::string(make) + " " + model;
  }
  static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    // An output may also list modes it merely supports; only the current one gives its size.
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    O& o = of(data);
    o.area.right = o.area.left + width;
    o.area.bottom = o.area.top + height;
  }
  static void done(void*, wl_output*) {}
  static void scale(void* data, wl_output*, std::int32_t factor) { of(data).scale = factor; }
  static void name(void* data, wl_output*, const char* text) { of(data).name = text; }
  static void description(void*, wl_output*, const char*) {}
  static constexpr wl_output_listener kListener{&geometry, &mode, &done, &scale, &name, &description};
};

// Binds one window list, wlroots' first and KWin's only in its absence, so a window is not entered
// twice from two lists. Listeners are added before the roundtrips, which dispatch the first
// events; when this returns a desktop, the table already holds the windows announced so far.
core::Expected<std::unique_ptr<WaylandDesktop>, std::string> WaylandDesktop::attach(WaylandSession& session) {
  auto* manager =
      static_cast<zwlr_foreign_toplevel_manager_v1*>(session.bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
  org_kde_plasma_window_management* plasma = nullptr;
#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
  // Up to the version whose new windows come by number alone: later ones
  // announce each window twice.
  if (manager == nullptr) {
    plasma =
        static_cast<org_kde_plasma_window_management*>(session.bind(&org_kde_plasma_window_management_interface, 12));
  }
#endif
  if (manager == nullptr && plasma == nullptr) {
    return std::unexpected(std::string("the compositor lists no windows to clients"));
  }
  std::unique_ptr<WaylandDesktop> desktop(new WaylandDesktop(session, manager, plasma));
  if (manager != nullptr) {
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &ToplevelListener::kManagerListener, desktop.get());
  }
#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
  if (plasma != nullptr) {
    org_kde_plasma_window_management_add_listener(plasma, &PlasmaWindowListener::kManagerListener, desktop.get());
  }
#endif
  // The output is optional: without one the desktop still attaches, but monitors() is empty and
  // primary() has no answer.
  if (auto* output = static_cast<wl_output*>(session.bind(&wl_output_interface, 2))) {
    auto made = std::make_unique<Output>();
    made->output = output;
    wl_output_add_listener(output, &OutputListener::kListener, made.get());
    desktop->outputs_.push_back(std::move(made));
  }
  // The first roundtrip brings the announcements of the windows. KWin's handler answers each with
  // a request for the window object, sent during that roundtrip, so the descriptions need a second
  // one to arrive.
  if (!session.roundtrip() || !session.roundtrip())
    return std::unexpected(std::string("the compositor did not answer"));
  return desktop;
}

WaylandDesktop::WaylandDesktop(WaylandSession& session, zwlr_foreign_toplevel_manager_v1* manager,
                               org_kde_plasma_window_management* plasma)
    : session_(session), manager_(manager), plasma_(plasma) {}

namespace {

// Drops the protocol object of either list. The pointers are cleared afterwards, so a second call
// for the same entry does nothing.
void destroy_window(WaylandDesktop::Toplevel& t) {
  if (t.handle != nullptr) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
  if (t.window != nullptr) org_kde_plasma_window_destroy(t.window);
#endif
  t.handle = nullptr;
  t.window = nullptr;
}

}  // namespace

WaylandDesktop::~WaylandDesktop() {
  // The protocol objects are released in a session task, as the listeners use the same objects and
  // tables; windows go before the manager that announced them.
  session_.call([this] {
    for (auto& [id, toplevel] : toplevels_) destroy_window(*toplevel);
    if (manager_ != nullptr) zwlr_foreign_toplevel_manager_v1_stop(manager_);
#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
    if (plasma_ != nullptr) org_kde_plasma_window_management_destroy(plasma_);
#endif
    for (auto& output : outputs_) wl_output_destroy(output->output);
  });
}

// Publishes the pending fields of one window under the mutex. The pending values are kept, not
// cleared: an event group that changes only the title publishes the other fields again as they
// were.
void WaylandDesktop::applied(Toplevel& t) {
  std::lock_guard lock(mutex_);
  t.title = t.pending_title;
  t.app_id = t.pending_app_id;
  t.minimized = t.pending_minimized;
  t.activated = t.pending_activated;
  t.pid = t.pending_pid;
  t.area = t.pending_area;
  // A window that loses the focus to one of ours (or to nothing) stays the
  // one in front until another program's window takes it.
  if (t.activated && !is_own(t)) foreground_ = t.id;
  // Notified on each update, not only on a change of focus; the waiter's predicate sorts out which
  // ones matter.
  focus_changed_.notify_all();
}

// Looks at the activated flags and not at foreground_, which still names the previous window while
// one of ours has the focus. The predicate is tested before the first wait, so a window that
// already has the focus returns true at once.
bool WaylandDesktop::wait_for_focused_window(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return focus_changed_.wait_for(lock, limit, [this] {
    return std::any_of(toplevels_.begin(), toplevels_.end(),
                       [](const auto& entry) { return entry.second->activated && !is_own(*entry.second); });
  });
}

// Ends an entry: the protocol object goes first, so that it delivers no more events to this
// Toplevel. The erase frees `t` itself, so neither this method nor the calling listener may touch
// it afterwards.
void WaylandDesktop::closed(Toplevel& t) {
  destroy_window(t);
  std::lock_guard lock(mutex_);
  // No successor is picked here; the next update of an activated window of another program sets
  // the foreground again.
  if (foreground_ == t.id) foreground_ = kNoWnd;
  toplevels_.erase(t.id.id);
}

// Returns a snapshot of the published fields. The owner, the protocol pointers and the pending
// fields stay at their defaults, so the copy cannot be used to send requests. It takes mutex_
// itself, which is not recursive: callers must not hold it.
std::optional<WaylandDesktop::Toplevel> WaylandDesktop::find(Wnd w) {
  std::lock_guard lock(mutex_);
  const auto found = toplevels_.find(w.id);
  if (found == toplevels_.end()) return std::nullopt;
  Toplevel copy;
  copy.id = found->second->id;
  copy.title = found->second->title;
  copy.app_id = found->second->app_id;
  copy.activated = found->second->activated;
  copy.minimized = found->second->minimized;
  copy.pid = found->second->pid;
  copy.area = found->second->area;
  return copy;
}

// The counterpart of find() for requests: it takes no lock, so the caller must hold mutex_, and
// the pointer is good only while that lock is held, since closed() can free the entry afterwards.
WaylandDesktop::Toplevel* WaylandDesktop::live(Wnd w) {
  const auto found = toplevels_.find(w.id);
  return found == toplevels_.end() ? nullptr : found->second.get();
}

// wlroots' request needs a seat, so callers check that there is one. KWin's takes a mask of the
// states to change and then their new values: the same flag twice turns it on.
void WaylandDesktop::activate(Toplevel& t) {
  if (t.handle != nullptr) zwlr_foreign_toplevel_handle_v1_activate(t.handle, session_.seat());
#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
  if (t.window != nullptr) {
    org_kde_plasma_window_set_state(t.window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
  }
#endif
}

void WaylandDesktop::unminimize(Toplevel& t) {
  if (t.handle != nullptr) zwlr_foreign_toplevel_handle_v1_unset_minimized(t.handle);
#ifdef MARLOVENT_HAVE_PLASMA_WINDOWS
  // The mask names the minimized state and the value 0 clears it, leaving the window's other
  // states alone.
  if (t.window != nullptr)
    org_kde_plasma_window_set_state(t.window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED, 0);
#endif
}

Wnd WaylandDesktop::foreground() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

Wnd WaylandDesktop::root(Wnd w) { return exists(w) ? w : kNoWnd; }
bool WaylandDesktop::exists(Wnd w) { return find(w).has_value(); }
// An unknown window is neither visible nor iconic: both answer false, so the one is not simply the
// opposite of the other.
bool WaylandDesktop::visible(Wnd w) {
  const auto t = find(w);
  return t && !t->minimized;
}
bool WaylandDesktop::iconic(Wnd w) {
  const auto t = find(w);
  return t && t->minimized;
}
bool WaylandDesktop::topmost(Wnd) { return false; }

std::optional<std::string> WaylandDesktop::class_name(Wnd w) {
  const auto t = find(w);
  if (!t) return std::nullopt;
  return t->app_id;
}

// Builds what is known of the program from the executable, the application id and its desktop
// entry, and lets paste_keys_for_program() choose. A window that has closed meanwhile gets Ctrl+V.
PasteKeys WaylandDesktop::paste_keys(Wnd w) {
  const auto t = find(w);
  if (!t) return PasteKeys::CtrlV;
  WindowProgram program;
  program.executable = executable_name_of(process_of(*t));
  program.instance = t->app_id;
  program.class_name = program_of_app_id(t->app_id);
  const auto entry = entries_.entry_of(program.executable, t->app_id);
  program.terminal_entry = entry && entry->terminal;
  return paste_keys_for_program(program);
}

std::optional<std::string> WaylandDesktop::title(Wnd w) {
  const auto t = find(w);
  if (!t) return std::nullopt;
  return t->title;
}

std::optional<Rect> WaylandDesktop::rect(Wnd w) {
  // The protocols place no window; sway tells where the window it focused
  // is, so the window in front has a place when sway names it the same.
  const auto top = find(w);
  if (top && top->area) return top->area;
  if (!top || !top->activated) return std::nullopt;
  const auto focused = sway_focused_window();
  // Sway is asked separately from our own table, and the focus may have moved in between.
  // Application id and title must both agree before its answer is taken for this window.
  if (!focused || focused->app_id != top->app_id || focused->title != top->title) return std::nullopt;
  return focused->content;
}

std::uint32_t WaylandDesktop::pid_of(Wnd w) {
  const auto t = find(w);
  return t ? process_of(*t) : 0;
}

// Goes from the surest source to the weakest: the pid the compositor gave, then sway's for the
// focused window if id and title agree, then a search of /proc by program name. The result is 0
// when all three fail.
std::uint32_t WaylandDesktop::process_of(const Toplevel& t) {
  // KWin's window list names every window's process.
  if (t.pid != 0) return t.pid;
  // wlroots' list names none; sway does, for the window it focused, which
  // the paste target and the source of a copy mostly are.
  if (t.activated) {
    if (const auto focused = sway_focused_window();
        focused && focused->pid != 0 && focused->app_id == t.app_id && focused->title == t.title) {
      return focused->pid;
    }
  }
  return pid_of_program(program_of_app_id(t.app_id));
}

// A client sees no controls inside another's window: the window is its own
// focused control.
std::optional<Wnd> WaylandDesktop::focused_control(Wnd top) {
  if (!exists(top)) return std::nullopt;
  return top;
}
// The control is ignored: a window stands for its own control here, so focusing one means
// activating the whole window.
bool WaylandDesktop::focus_control(Wnd top, Wnd) { return set_foreground(top); }
std::vector<Wnd> WaylandDesktop::descendants(Wnd) { return {}; }

// True means that the window was found and the request made; whether the compositor grants the
// focus shows only in a later update. `found` is a local the task writes by reference, so this
// relies on call() returning after the task has run.
bool WaylandDesktop::set_foreground(Wnd w) {
  if (session_.seat() == nullptr) return false;
  bool found = false;
  const bool sent = session_.call([&] {
    std::lock_guard lock(mutex_);
    if (auto* t = live(w)) {
      activate(*t);
      found = true;
    }
  });
  return sent && found;
}

void WaylandDesktop::restore_raise_switch(Wnd w) {
  session_.call([&] {
    std::lock_guard lock(mutex_);
    if (auto* t = live(w)) {
      // Restoring needs no seat, so it is done even where activation has to be skipped.
      unminimize(*t);
      if (session_.seat() != nullptr) activate(*t);
    }
  });
}

bool WaylandDesktop::composing(Wnd) { return false; }

std::vector<Monitor> WaylandDesktop::monitors() {
  std::vector<Monitor> out;
  // The output listeners write these fields without the mutex, so they are read in a session task
  // instead of under a lock.
  session_.call([&] {
    for (const auto& o : outputs_) {
      // An output whose current mode has not arrived has an empty area and is passed over.
      if (o->area.empty()) continue;
      // The last argument is evaluated before the push, so it is true for the first monitor kept:
      // if the first output is skipped as empty, the second gets it.
      out.push_back(Monitor{o->name, o->area, o->area, static_cast<double>(o->scale), out.empty()});
    }
  });
  return out;
}

std::optional<Monitor> WaylandDesktop::monitor_at(Point p) {
  for (auto& m : monitors()) {
    if (m.area.contains(p)) return m;
  }
  return std::nullopt;
}

// Takes the front of the list, which is the same entry that monitors() flags as the first.
std::optional<Monitor> WaylandDesktop::primary() {
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<PointF> WaylandDesktop::cursor() { return std::nullopt; }
bool WaylandDesktop::key_down(Vk) { return false; }

}  // namespace marlovent::platform::wayland
