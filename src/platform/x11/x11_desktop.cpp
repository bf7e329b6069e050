/*
 * Answers questions about windows, monitors and the pointer, and switches the active window, over
 * one X connection guarded by one mutex. Public methods that talk to the server take the mutex,
 * then use the private helpers, which expect it to be held. The mutex is not recursive, so a
 * public method may call another only after releasing it. Many answers start in property_longs,
 * and both activation paths go through root_locked and request_activation_locked. A window can
 * vanish between two requests, so a failed request is treated as an ordinary result.
 */
#include "platform/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/x11/x11_input.h"

namespace marlovent::platform::x11 {

namespace {

constexpr long kIconicState = 3;
// The source indication of a request made on the user's behalf by a tool
// that is not the application itself (a pager, a task bar).
constexpr long kSourcePager = 2;

::Window xid(Wnd w) { return static_cast<::Window>(w.id); }
// Id 0 stands for "no window" on both sides, so a 0 from the `_locked` helpers passes through
// unchanged.
Wnd wnd(::Window w) { return Wnd{static_cast<std::uint64_t>(w)}; }

}  // namespace

core::Expected<std::unique_ptr<X11Desktop>, std::string> X11Desktop::connect(std::optional<std::string> display_name) {
  // A null name makes Xlib take the display from the DISPLAY environment variable.
  auto connection = DisplayConnection::open(display_name ? display_name->c_str() : nullptr);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(*connection)));
}

// The connection must stay declared before the atoms: members are initialised in declaration
// order, and interning needs the open display. Atoms keep their value for the life of the server,
// so they are fetched just once here.
X11Desktop::X11Desktop(DisplayConnection connection)
    : x_(std::move(connection)),
      net_active_window_(x_.atom("_NET_ACTIVE_WINDOW")),
      net_wm_state_(x_.atom("_NET_WM_STATE")),
      net_wm_state_hidden_(x_.atom("_NET_WM_STATE_HIDDEN")),
      net_wm_state_above_(x_.atom("_NET_WM_STATE_ABOVE")),
      net_wm_pid_(x_.atom("_NET_WM_PID")),
      net_wm_name_(x_.atom("_NET_WM_NAME")),
      net_workarea_(x_.atom("_NET_WORKAREA")),
      net_supporting_wm_check_(x_.atom("_NET_SUPPORTING_WM_CHECK")),
      net_supported_(x_.atom("_NET_SUPPORTED")),
      wm_state_(x_.atom("WM_STATE")),
      utf8_string_(x_.atom("UTF8_STRING")) {}

std::optional<std::vector<unsigned long>> X11Desktop::property_longs(::Window w, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so one call returns at most the first 1024 items. A property
  // with 32-bit items but another type than the one asked for comes back with a count of 0, which
  // gives an empty vector, not nullopt; callers therefore check for both.
  const int status = XGetWindowProperty(x_.get(), w, property, 0, 1024, False, type, &actual_type, &actual_format,
                                        &count, &after, &data);
  if (status != Success || actual_type == None || actual_format != 32) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  // Xlib hands 32-bit items to us as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> out(items, items + count);
  XFree(data);
  return out;
}

std::vector<Atom> X11Desktop::wm_state_atoms(::Window w) {
  const auto items = property_longs(w, net_wm_state_, XA_ATOM);
  if (!items) return {};
  return std::vector<Atom>(items->begin(), items->end());
}

// Asks the server each time, as any window may be destroyed at any moment by its owner. The
// resulting X error is absorbed by the handler of this backend's connections, and the call just
// returns 0.
bool X11Desktop::exists_locked(::Window w) {
  XWindowAttributes attributes{};
  return w != 0 && XGetWindowAttributes(x_.get(), w, &attributes) != 0;
}

bool X11Desktop::ewmh_active_window_locked() {
  const auto check = property_longs(x_.root(), net_supporting_wm_check_, XA_WINDOW);
  // Properties on the root window can outlast the manager that set them. Only a check window that
  // still exists shows that the list read next belongs to a running manager.
  if (!check || check->empty() || (*check)[0] == 0 || !exists_locked(static_cast<::Window>((*check)[0]))) {
    return false;
  }
  const auto supported = property_longs(x_.root(), net_supported_, XA_ATOM);
  return supported && std::ranges::find(*supported, static_cast<unsigned long>(net_active_window_)) != supported->end();
}

::Window X11Desktop::root_locked(::Window w) {
  if (!exists_locked(w)) return 0;
  const ::Window screen_root = x_.root();
  if (w == screen_root) return 0;
  ::Window current = w;
  // Starting from an inner widget, the walk stops at the client window with WM_STATE and so does
  // not go on to the frame a manager put around it. If none has WM_STATE, the child of the root
  // window is the answer. Each step costs round trips to the server, and the bound keeps the walk
  // finite while windows are being reparented.
  for (int depth = 0; depth < 64; ++depth) {
    if (property_longs(current, wm_state_, wm_state_)) return current;
    ::Window root_return = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // The window vanished during the walk, so no root can be named.
    if (XQueryTree(x_.get(), current, &root_return, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == screen_root) return current;
    current = parent;
  }
  return current;
}

::Window X11Desktop::foreground_locked() {
  if (ewmh_active_window_locked()) {
    const auto active = property_longs(x_.root(), net_active_window_, XA_WINDOW);
    // A manager that supports the property but names no window means nothing is in front; the
    // input focus is not consulted in that case.
    if (!active || active->empty()) return 0;
    return static_cast<::Window>((*active)[0]);
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x_.get(), &focus, &revert);
  // None and PointerRoot are special focus values, not windows that could be walked up from.
  if (focus == None || focus == PointerRoot) return 0;
  return root_locked(focus);
}

Wnd X11Desktop::foreground() {
  std::lock_guard lock(mutex_);
  return wnd(foreground_locked());
}

Wnd X11Desktop::root(Wnd w) {
  std::lock_guard lock(mutex_);
  return wnd(root_locked(xid(w)));
}

bool X11Desktop::exists(Wnd w) {
  std::lock_guard lock(mutex_);
  return exists_locked(xid(w));
}

bool X11Desktop::visible(Wnd w) {
  std::lock_guard lock(mutex_);
  XWindowAttributes attributes{};
  if (w.id == 0 || XGetWindowAttributes(x_.get(), xid(w), &attributes) == 0) return false;
  // IsViewable requires all ancestors to be mapped too. The HIDDEN check still follows, because a
  // manager may keep a minimised window mapped.
  if (attributes.map_state != IsViewable) return false;
  const auto states = wm_state_atoms(xid(w));
  return std::ranges::find(states, net_wm_state_hidden_) == states.end();
}

bool X11Desktop::iconic_locked(::Window w) {
  const auto states = wm_state_atoms(w);
  if (std::ranges::find(states, net_wm_state_hidden_) != states.end()) return true;
  const auto state = property_longs(w, wm_state_, wm_state_);
  // The state is the first item of WM_STATE.
  return state && !state->empty() && static_cast<long>((*state)[0]) == kIconicState;
}

bool X11Desktop::iconic(Wnd w) {
  std::lock_guard lock(mutex_);
  return exists_locked(xid(w)) && iconic_locked(xid(w));
}

bool X11Desktop::topmost(Wnd w) {
  std::lock_guard lock(mutex_);
  const auto states = wm_state_atoms(xid(w));
  return std::ranges::find(states, net_wm_state_above_) != states.end();
}

std::optional<std::string> X11Desktop::class_name(Wnd w) {
  std::lock_guard lock(mutex_);
  if (!exists_locked(xid(w))) return std::nullopt;
  XClassHint hint{};
  // Both strings of the hint are allocated by Xlib and are freed separately, even though only the
  // class is returned.
  if (XGetClassHint(x_.get(), xid(w), &hint) == 0) return std::nullopt;
  std::optional<std::string> out;
  if (hint.res_class != nullptr) out = std::string(hint.res_class);
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return out;
}

PasteKeys X11Desktop::paste_keys(Wnd w) {
  WindowProgram program;
  {
    std::lock_guard lock(mutex_);
    // A window that is gone gets the plain default instead of an error.
    if (!exists_locked(xid(w))) return PasteKeys::CtrlV;
    XClassHint hint{};
    if (XGetClassHint(x_.get(), xid(w), &hint) != 0) {
      if (hint.res_name != nullptr) program.instance = hint.res_name;
      if (hint.res_class != nullptr) program.class_name = hint.res_class;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
  }
  // The lock's scope has to end before this line: pid_of takes the same mutex and would deadlock
  // otherwise. Without a class hint the decision still goes on, with the executable name alone.
  program.executable = executable_name_of(pid_of(w));
  const auto entry = entries_.entry_of(program.executable, program.class_name);
  program.terminal_entry = entry && entry->terminal;
  return paste_keys_for_program(program);
}

std::optional<std::string> X11Desktop::title(Wnd w) {
  std::lock_guard lock(mutex_);
  if (!exists_locked(xid(w))) return std::nullopt;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 4-byte units, so up to 16384 bytes of title are read. The type and format
  // must match exactly, or the older WM_NAME is tried below.
  if (XGetWindowProperty(x_.get(), xid(w), net_wm_name_, 0, 4096, False, utf8_string_, &actual_type, &actual_format,
                         &count, &after, &data) == Success &&
      actual_type == utf8_string_ && actual_format == 8 && data != nullptr) {
    std::string out(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return out;
  }
  if (data != nullptr) XFree(data);
  char* name = nullptr;
  // An existing window without a name has an empty title; nullopt is kept for a window that does
  // not exist.
  if (XFetchName(x_.get(), xid(w), &name) == 0 || name == nullptr) return std::string();
  std::string out(name);
  XFree(name);
  return out;
}

std::optional<Rect> X11Desktop::rect(Wnd w) {
  std::lock_guard lock(mutex_);
  XWindowAttributes attributes{};
  if (w.id == 0 || XGetWindowAttributes(x_.get(), xid(w), &attributes) == 0) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  // The position in the attributes is relative to the parent, often a manager's frame, so the
  // window's origin is translated to root coordinates. A client at (4, 28) in a frame at (100,
  // 50), both without borders, starts at (104, 78); at 800 by 600 its rectangle ends at (904,
  // 678).
  if (!XTranslateCoordinates(x_.get(), xid(w), x_.root(), 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, x + attributes.width, y + attributes.height};
}

std::uint32_t X11Desktop::pid_of(Wnd w) {
  std::lock_guard lock(mutex_);
  const auto pid = property_longs(xid(w), net_wm_pid_, XA_CARDINAL);
  // 0 means unknown: the property is set by clients, and not every client does so.
  if (!pid || pid->empty()) return 0;
  return static_cast<std::uint32_t>((*pid)[0]);
}

std::optional<Wnd> X11Desktop::focused_control(Wnd) { return std::nullopt; }

bool X11Desktop::focus_control(Wnd, Wnd) { return false; }

std::vector<Wnd> X11Desktop::descendants(Wnd w) {
  std::lock_guard lock(mutex_);
  std::vector<Wnd> out;
  if (!exists_locked(xid(w))) return out;
  // Depth first, parents before their children, without recursion.
  std::vector<::Window> pending{xid(w)};
  while (!pending.empty()) {
    const ::Window current = pending.back();
    pending.pop_back();
    ::Window root_return = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // A window destroyed since it was queued is left out, and the walk goes on with the rest.
    if (XQueryTree(x_.get(), current, &root_return, &parent, &children, &count) == 0) continue;
    std::vector<::Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    if (current != xid(w)) out.push_back(wnd(current));
    // Pushed in reverse so that the first child is popped first. With children A and B, and A1
    // below A, the result is A, A1, B. The starting window itself is not listed.
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(*it);
  }
  return out;
}

void X11Desktop::request_activation_locked(::Window w) {
  Display* d = x_.get();
  // With no manager to answer the message, the window is raised and focused directly.
  if (!ewmh_active_window_locked()) {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    return;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.display = d;
  event.xclient.window = w;
  event.xclient.message_type = net_active_window_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = kSourcePager;
  event.xclient.data.l[1] = CurrentTime;
  // The window active at the time of the request, or 0 when there is none.
  event.xclient.data.l[2] = static_cast<long>(foreground_locked());
  // Sent to the root window with the substructure masks, because that is where a window manager
  // listens for such requests.
  XSendEvent(d, x_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool X11Desktop::set_foreground(Wnd w) {
  std::lock_guard lock(mutex_);
  // Activation works on top-level windows, so an inner window is first replaced by its root.
  const ::Window top = root_locked(xid(w));
  if (top == 0) return false;
  request_activation_locked(top);
  // Makes sure the server has handled the request before the foreground is read back; it does not
  // wait for the manager.
  XSync(x_.get(), False);
  // Granted only once it shows: the window manager switches when it gets
  // to the request, and the caller polls for that.
  return foreground_locked() == top;
}

void X11Desktop::restore_raise_switch(Wnd w) {
  std::lock_guard lock(mutex_);
  const ::Window top = root_locked(xid(w));
  if (top == 0) return;
  // Mapping an iconic window is how a client leaves the Iconic state.
  if (iconic_locked(top)) XMapWindow(x_.get(), top);
  // Mapping comes before this and the activation, because XSetInputFocus fails on a window that is
  // not viewable.
  XRaiseWindow(x_.get(), top);
  request_activation_locked(top);
  // Only sends the buffered requests; the outcome is not awaited or reported.
  XFlush(x_.get());
}

bool X11Desktop::composing(Wnd) { return false; }

Monitor X11Desktop::screen_monitor_locked() {
  Display* d = x_.get();
  const int screen = DefaultScreen(d);
  Monitor monitor;
  monitor.name = "screen" + std::to_string(screen);
  monitor.area = Rect{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  monitor.work_area = monitor.area;
  monitor.primary = true;
  // The values are x, y, width and height, while Rect holds edges: 0, 30, 1920, 1050 becomes {0,
  // 30, 1920, 1080}. Without the property the work area stays the whole screen.
  if (const auto work = property_longs(x_.root(), net_workarea_, XA_CARDINAL); work && work->size() >= 4) {
    const auto x = static_cast<std::int32_t>((*work)[0]);
    const auto y = static_cast<std::int32_t>((*work)[1]);
    const auto width = static_cast<std::int32_t>((*work)[2]);
    const auto height = static_cast<std::int32_t>((*work)[3]);
    monitor.work_area = Rect{x, y, x + width, y + height};
  }
  return monitor;
}

std::optional<Monitor> X11Desktop::monitor_at(Point p) {
  std::lock_guard lock(mutex_);
  Monitor monitor = screen_monitor_locked();
  // A point off the screen has no monitor; the nearest one is not substituted.
  if (!monitor.area.contains(p)) return std::nullopt;
  return monitor;
}

std::optional<Monitor> X11Desktop::primary() {
  std::lock_guard lock(mutex_);
  return screen_monitor_locked();
}

std::optional<PointF> X11Desktop::cursor() {
  std::lock_guard lock(mutex_);
  ::Window root_return = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  // The call returns False when the pointer is on another X screen.
  if (!XQueryPointer(x_.get(), x_.root(), &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
    return std::nullopt;
  }
  return PointF{static_cast<double>(root_x), static_cast<double>(root_y)};
}

bool X11Desktop::key_down(Vk key) {
  std::lock_guard lock(mutex_);
  Display* d = x_.get();
  if (key == VK_LBUTTON || key == VK_RBUTTON || key == VK_MBUTTON) {
    ::Window root_return = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, x_.root(), &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask)) return false;
    // X counts the middle button as 2 and the right one as 3.
    const unsigned int button = key == VK_LBUTTON ? Button1Mask : key == VK_RBUTTON ? Button3Mask : Button2Mask;
    return (mask & button) != 0;
  }
  char keys[32] = {};
  XQueryKeymap(d, keys);
  for (const KeySym sym : keysyms_for_vk(key)) {
    // The key map has one bit per keycode: keycode 38 is bit 6 of byte 4. One key may stand for
    // several keysyms, and any of them held down is enough. A keysym missing from the layout gives
    // code 0 and is skipped.
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) return true;
  }
  return false;
}

}  // namespace marlovent::platform::x11
