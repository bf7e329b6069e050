/*
 * Answers questions about windows, monitors and the pointer with bus calls to the shell, and sends
 * key events the same way. The per-window questions go through find(), which fetches the whole
 * list and picks one row, so two questions in a row may see different states. list() marks the
 * shell's ids with kShellWindow and set_foreground() takes the mark off again. The one answer kept
 * between calls is foreground_, guarded by mutex_. GnomeInput::send() uses the desktop to wait for
 * another program's focus before it hands over the keys.
 */
#include "platform/gnome/gnome_desktop.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/keysyms.h"
#include "platform/paste_keys.h"

namespace marlovent::platform::gnome {

namespace {

// Gives an empty name for pid 0 or a process whose comm cannot be read. Linux cuts comm to 15
// characters, so a longer program name arrives shortened.
std::string program_of_pid(std::uint32_t pid) {
  if (pid == 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The shell numbers its windows from 1, as the hosts number the windows
// they make up (the web host's): a bit of its own keeps the two apart.
constexpr std::uint64_t kShellWindow = std::uint64_t{1} << 62;

bool is_own(const GnomeDesktop::Window& window) { return window.pid == static_cast<std::uint32_t>(::getpid()); }

}  // namespace

GnomeDesktop::GnomeDesktop(GnomeShellBus& bus) : bus_(bus) {}

// Nothing means that the shell did not answer, which differs from a listing without windows. In
// the reply each row is id, app id, title, pid, minimized, above and the frame; the id of the
// focused window follows the rows.
std::optional<GnomeDesktop::Listing> GnomeDesktop::list() {
  auto answer = bus_.call("ListWindows", nullptr, "(a(tssubbiiii)t)");
  if (!answer) return std::nullopt;
  Listing listing;
  GVariantIter* rows = nullptr;
  guint64 focused = 0;
  g_variant_get(answer->get(), "(a(tssubbiiii)t)", &rows, &focused);
  guint64 id = 0;
  const char* app_id = nullptr;
  const char* title = nullptr;
  guint32 pid = 0;
  gboolean minimized = FALSE;
  gboolean above = FALSE;
  gint32 x = 0, y = 0, width = 0, height = 0;
  while (g_variant_iter_next(rows, "(t&s&subbiiii)", &id, &app_id, &title, &pid, &minimized, &above, &x, &y, &width,
                             &height)) {
    // Id 5 becomes 2^62 + 5. The borrowed texts are copied into the Window while the answer still
    // holds them. The frame comes as position and size, but Rect takes edges: x 10 with width 300
    // gives a right edge of 310.
    listing.windows.push_back(Window{Wnd{id | kShellWindow}, app_id, title, pid, minimized != FALSE, above != FALSE,
                                     Rect{x, y, x + width, y + height}});
  }
  g_variant_iter_free(rows);
  // 0 stands for no focus and must stay unmarked, or it would turn into an id made of the mark
  // alone.
  listing.focused = focused != 0 ? Wnd{focused | kShellWindow} : Wnd{};
  return listing;
}

std::optional<GnomeDesktop::Window> GnomeDesktop::find(Wnd w) {
  // An id without the mark is not the shell's, so it is turned down without a bus call.
  if ((w.id & kShellWindow) == 0) return std::nullopt;
  auto listing = list();
  if (!listing) return std::nullopt;
  for (auto& window : listing->windows) {
    if (window.id == w) return std::move(window);
  }
  return std::nullopt;
}

// Remembers the last focused window of another program. If window 7 has the focus and then one of
// ours takes it, the answer stays 7; once 7 is gone from the list, it becomes empty. Without an
// answer from the shell the result is empty but the remembered window is kept.
Wnd GnomeDesktop::foreground() {
  auto listing = list();
  if (!listing) return Wnd{};
  // Taken after list(), so no thread holds the mutex while waiting for the shell.
  std::lock_guard lock(mutex_);
  const auto focused = std::find_if(listing->windows.begin(), listing->windows.end(),
                                    [&](const Window& w) { return w.id == listing->focused; });
  if (focused != listing->windows.end() && !is_own(*focused)) foreground_ = focused->id;
  const bool still_there = std::any_of(listing->windows.begin(), listing->windows.end(),
                                       [&](const Window& w) { return w.id == foreground_; });
  if (!still_there) foreground_ = Wnd{};
  return foreground_;
}

// Looks at least once, even with a limit of 0, since the deadline is checked after the listing. A
// listing that fails counts as no focus yet and is tried again after 20 ms. The time a bus call
// takes is not cut short by the limit.
bool GnomeDesktop::wait_for_focused_window(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto listing = list()) {
      for (const auto& w : listing->windows) {
        if (w.id == listing->focused && !is_own(w)) return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Wnd GnomeDesktop::root(Wnd w) { return exists(w) ? w : Wnd{}; }
bool GnomeDesktop::exists(Wnd w) { return find(w).has_value(); }
// Visible here means listed and not minimized; a window that is gone is neither visible nor
// iconic.
bool GnomeDesktop::visible(Wnd w) {
  const auto t = find(w);
  return t && !t->minimized;
}
bool GnomeDesktop::iconic(Wnd w) {
  const auto t = find(w);
  return t && t->minimized;
}
bool GnomeDesktop::topmost(Wnd w) {
  const auto t = find(w);
  return t && t->above;
}
std::optional<std::string> GnomeDesktop::class_name(Wnd w) {
  const auto t = find(w);
  if (!t) return std::nullopt;
  return t->app_id;
}
PasteKeys GnomeDesktop::paste_keys(Wnd w) {
  const auto t = find(w);
  // A window that is gone gets the common Ctrl+V rather than an error.
  if (!t) return PasteKeys::CtrlV;
  return paste_keys_for_class(t->app_id, program_of_pid(t->pid));
}
std::optional<std::string> GnomeDesktop::title(Wnd w) {
  const auto t = find(w);
  if (!t) return std::nullopt;
  return t->title;
}
std::optional<Rect> GnomeDesktop::rect(Wnd w) {
  const auto t = find(w);
  if (!t) return std::nullopt;
  return t->frame;
}
std::uint32_t GnomeDesktop::pid_of(Wnd w) {
  const auto t = find(w);
  return t ? t->pid : 0;
}
// The shell shows no controls inside a program's window: the window is its
// own focused control.
std::optional<Wnd> GnomeDesktop::focused_control(Wnd top) {
  if (!exists(top)) return std::nullopt;
  return top;
}
// The control is ignored: focused_control() gives the window itself, so activating the window is
// all there is to do.
bool GnomeDesktop::focus_control(Wnd top, Wnd) { return set_foreground(top); }
std::vector<Wnd> GnomeDesktop::descendants(Wnd) { return {}; }
bool GnomeDesktop::set_foreground(Wnd w) {
  if ((w.id & kShellWindow) == 0) return false;
  // The shell knows its windows by the bare number, so the mark comes off: 2^62 + 5 is sent as 5.
  auto answer = bus_.call("Activate", g_variant_new("(t)", static_cast<guint64>(w.id & ~kShellWindow)), "(b)");
  if (!answer) return false;
  gboolean done = FALSE;
  g_variant_get(answer->get(), "(b)", &done);
  return done != FALSE;
}
void GnomeDesktop::restore_raise_switch(Wnd w) { (void)set_foreground(w); }
bool GnomeDesktop::composing(Wnd) { return false; }

std::vector<Monitor> GnomeDesktop::monitors() {
  std::vector<Monitor> out;
  auto answer = bus_.call("Monitors", nullptr, "(a(iiiiiiiidb))");
  if (!answer) return out;
  GVariantIter* rows = nullptr;
  g_variant_get(answer->get(), "(a(iiiiiiiidb))", &rows);
  gint32 x, y, w, h, wx, wy, ww, wh;
  double scale = 1.0;
  gboolean primary = FALSE;
  while (g_variant_iter_next(rows, "(iiiiiiiidb)", &x, &y, &w, &h, &wx, &wy, &ww, &wh, &scale, &primary)) {
    // Names follow the order of the reply, starting at "monitor 1". Sizes become edges: x 1920
    // with width 1280 ends at 3200.
    out.push_back(Monitor{"monitor " + std::to_string(out.size() + 1), Rect{x, y, x + w, y + h},
                          Rect{wx, wy, wx + ww, wy + wh}, scale, primary != FALSE});
  }
  g_variant_iter_free(rows);
  return out;
}

std::optional<Monitor> GnomeDesktop::monitor_at(Point p) {
  for (auto& m : monitors()) {
    if (m.area.contains(p)) return m;
  }
  return std::nullopt;
}

std::optional<Monitor> GnomeDesktop::primary() {
  auto all = monitors();
  for (auto& m : all) {
    if (m.primary) return m;
  }
  // When no monitor is marked as primary, the first one reported stands in; without monitors or an
  // answer there is none.
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<PointF> GnomeDesktop::cursor() {
  auto answer = bus_.call("Pointer", nullptr, "(ii)");
  if (!answer) return std::nullopt;
  gint32 x = 0, y = 0;
  g_variant_get(answer->get(), "(ii)", &x, &y);
  return PointF{static_cast<double>(x), static_cast<double>(y)};
}

bool GnomeDesktop::key_down(Vk) { return false; }

// Returns how many events, counted from the front, the shell took; no answer counts as 0. The
// outcome of the wait is ignored, so the keys go out even if no other window gets the focus within
// two seconds.
std::size_t GnomeInput::send(std::span<const InputEvent> events) {
  // A paste's keys come right after our window let the keyboard go: they
  // wait for the shell to hand it back to a window, for a while.
  (void)desktop_.wait_for_focused_window(std::chrono::seconds(2));
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ub)"));
  std::size_t mapped = 0;
  for (const InputEvent& event : events) {
    // Stays empty for half of a UTF-16 surrogate pair. Other text units map directly: 0xE9 stays
    // 0xE9, and 0x20AC becomes 0x010020AC.
    std::optional<std::uint32_t> keysym;
    if (event.kind == InputEvent::Kind::Key) {
      // Keys that are the same key for us (Ctrl, either side) go to the left one.
      Vk wanted = event.vk();
      if (wanted == VK_CONTROL) wanted = VK_LCONTROL;
      if (wanted == VK_SHIFT) wanted = VK_LSHIFT;
      if (wanted == VK_MENU) wanted = VK_LMENU;
      keysym = keysym_for_vk(wanted);
    } else if (event.unit() < 0xD800 || event.unit() > 0xDFFF) {
      // Unicode keysyms: Latin-1 as itself, the rest offset.
      keysym = event.unit() < 0x100 ? event.unit() : 0x0100'0000u | event.unit();
    }
    // Stops instead of skipping, so the count returned describes an unbroken run: if the third of
    // four events has no keysym, two are sent.
    if (!keysym) break;
    g_variant_builder_add(&builder, "(ub)", *keysym, event.up ? TRUE : FALSE);
    ++mapped;
  }
  auto answer = bus_.call("SendKeys", g_variant_new("(a(ub))", &builder), "(u)");
  if (!answer) return 0;
  guint32 sent = 0;
  g_variant_get(answer->get(), "(u)", &sent);
  // Capped so that the caller is not told of more events than were handed over.
  return std::min<std::size_t>(sent, mapped);
}

}  // namespace marlovent::platform::gnome
