/*
 * Models a desktop as a map of windows linked by parent and child ids, plus a z-order that holds
 * top-level windows only. Helpers ending in _locked expect the caller to hold the mutex.
 * Foreground and focus changes are collected as events under the lock and sent by notify() after
 * it is released, so an observer may call back in. A delayed switch has no timer: it lands when a
 * call such as foreground() runs settle_locked() at or after its due time.
 */
#include "platform/sim/sim_windows.h"

#include <algorithm>


namespace marlovent::platform::sim {

SimWindows::SimWindows(core::Clock& clock) : clock_(clock) {}

// ---- Desktop ---------------------------------------------------------------

Wnd SimWindows::foreground() {
  Events events;
  Wnd result;
  {
    std::lock_guard lock(mutex_);
    // A switch that has come due must land before the answer is read, or the caller would see the
    // old foreground window.
    settle_locked(events);
    result = foreground_;
  }
  notify(events);
  return result;
}

Wnd SimWindows::root(Wnd w) {
  std::lock_guard lock(mutex_);
  return root_locked(w);
}

bool SimWindows::exists(Wnd w) {
  std::lock_guard lock(mutex_);
  return find_locked(w) != nullptr;
}

bool SimWindows::visible(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  return win != nullptr && win->spec.visible;
}

bool SimWindows::iconic(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  return win != nullptr && win->spec.iconic;
}

bool SimWindows::topmost(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  return win != nullptr && win->spec.topmost;
}

std::optional<std::string> SimWindows::class_name(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  if (win == nullptr || win->spec.class_unreadable) return std::nullopt;
  return win->spec.class_name;
}

PasteKeys SimWindows::paste_keys(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  // An unknown window gets the ordinary Ctrl+V answer, as there is no empty result to return.
  return win == nullptr ? PasteKeys::CtrlV : win->spec.paste_keys;
}

std::optional<std::string> SimWindows::title(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  if (win == nullptr) return std::nullopt;
  return win->spec.title;
}

std::optional<Rect> SimWindows::rect(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  if (win == nullptr) return std::nullopt;
  return win->spec.rect;
}

std::uint32_t SimWindows::pid_of(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  return win == nullptr ? 0 : win->spec.pid;
}

std::optional<Wnd> SimWindows::focused_control(Wnd top) {
  std::lock_guard lock(mutex_);
  // Focus is stored on the root window, so any window of the tree may be passed in.
  const Wnd r = root_locked(top);
  if (!r) return std::nullopt;
  const Wnd child = windows_.at(r).focused_child;
  if (!child || find_locked(child) == nullptr) return std::nullopt;
  return child;
}

bool SimWindows::focus_control(Wnd top, Wnd control) {
  Events events;
  {
    std::lock_guard lock(mutex_);
    const Wnd r = root_locked(top);
    // The null test has to come first: two unknown windows both have kNoWnd as their root and
    // would compare equal.
    if (!r || root_locked(control) != r) return false;
    Window& root_window = windows_.at(r);
    // Focusing the same control again succeeds without an event. The foreground window is not
    // changed here.
    if (root_window.focused_child != control) {
      root_window.focused_child = control;
      events.push_back({WinEvent::Kind::Focus, control, windows_.at(control).spec.pid});
    }
  }
  notify(events);
  return true;
}

std::vector<Wnd> SimWindows::descendants(Wnd w) {
  std::lock_guard lock(mutex_);
  std::vector<Wnd> out;
  // Lists each child directly before its own descendants; w itself is left out.
  if (find_locked(w) != nullptr) collect_locked(w, out);
  return out;
}

bool SimWindows::set_foreground(Wnd w) {
  Events events;
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    ++set_foreground_calls_;
    // Lands a switch that is already due first, so the new request cannot overwrite it. A refused
    // call still counts and still settles.
    settle_locked(events);
    const Wnd top = root_locked(w);
    if (top && !refuse_foreground_) {
      granted = true;
      if (foreground_delay_ms_ > 0) {
        // Granted is returned although the switch has not landed yet. A delay of 50 makes it due
        // 50,000,000 ns from now, and a newer request replaces an older one still waiting.
        pending_ = PendingSwitch{top, clock_.mono().ns + foreground_delay_ms_ * 1'000'000};
      } else {
        // Without this, an older delayed switch would land later and take the foreground back.
        pending_.reset();
        make_foreground_locked(top, events);
      }
    }
  }
  notify(events);
  return granted;
}

void SimWindows::restore_raise_switch(Wnd w) {
  std::lock_guard lock(mutex_);
  ++restore_raise_switch_calls_;
  const Wnd top = root_locked(w);
  if (!top) return;
  // Restores and raises only: the foreground window stays as it is and no event is sent.
  windows_.at(top).spec.iconic = false;
  raise_locked(top);
}

bool SimWindows::composing(Wnd w) {
  std::lock_guard lock(mutex_);
  const Window* win = find_locked(w);
  return win != nullptr && win->composing;
}

std::optional<Monitor> SimWindows::monitor_at(Point p) {
  std::lock_guard lock(mutex_);
  // If areas overlap, the first monitor in the list wins.
  for (const Monitor& m : monitors_) {
    if (m.area.contains(p)) return m;
  }
  return std::nullopt;
}

std::optional<Monitor> SimWindows::primary() {
  std::lock_guard lock(mutex_);
  for (const Monitor& m : monitors_) {
    if (m.primary) return m;
  }
  return std::nullopt;
}

std::optional<PointF> SimWindows::cursor() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

bool SimWindows::key_down(Vk key) {
  std::lock_guard lock(mutex_);
  return keys_.contains(key.code);
}

// ---- scripting -------------------------------------------------------------

Wnd SimWindows::add_window(const SimWindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // The id is used up even when the parent turns out to be missing, so ids are not handed out
  // twice.
  const Wnd id{next_id_++};
  Window window;
  window.spec = spec;
  if (spec.parent) {
    Window* parent = find_locked(spec.parent);
    if (parent == nullptr) return kNoWnd;
    parent->children.push_back(id);
    windows_.emplace(id, std::move(window));
  } else {
    // Has to be in the map before raise_locked(), which reads its topmost flag from there.
    windows_.emplace(id, std::move(window));
    z_order_.push_back(id);
    raise_locked(id);
  }
  return id;
}

void SimWindows::close_window(Wnd w) {
  std::lock_guard lock(mutex_);
  Window* win = find_locked(w);
  if (win == nullptr) return;
  std::vector<Wnd> gone{w};
  // Descendants and root are both found by walking the map, so they must be collected before
  // anything is erased.
  collect_locked(w, gone);
  if (win->spec.parent) {
    auto& siblings = windows_.at(win->spec.parent).children;
    std::erase(siblings, w);
  }
  const Wnd top = root_locked(w);
  for (const Wnd g : gone) windows_.erase(g);
  // Descendants are not in the z-order, so removing w is enough; for a child window this does
  // nothing.
  std::erase(z_order_, w);
  if (top != w) {
    Window& root_window = windows_.at(top);
    if (std::ranges::find(gone, root_window.focused_child) != gone.end()) root_window.focused_child = kNoWnd;
  }
  // Closing the foreground window leaves no foreground at all: no other window is activated and no
  // event is sent.
  if (std::ranges::find(gone, foreground_) != gone.end()) foreground_ = kNoWnd;
  if (pending_ && std::ranges::find(gone, pending_->target) != gone.end()) pending_.reset();
}

void SimWindows::set_visible(Wnd w, bool on) {
  std::lock_guard lock(mutex_);
  if (Window* win = find_locked(w)) win->spec.visible = on;
}

void SimWindows::set_iconic(Wnd w, bool on) {
  std::lock_guard lock(mutex_);
  if (Window* win = find_locked(w)) win->spec.iconic = on;
}

void SimWindows::set_topmost(Wnd w, bool on) {
  std::lock_guard lock(mutex_);
  Window* win = find_locked(w);
  if (win == nullptr) return;
  win->spec.topmost = on;
  // Moves the window into its new band. One that stops being topmost lands at the top of the
  // normal windows, below the remaining topmost ones.
  if (!win->spec.parent) raise_locked(w);
}

void SimWindows::set_title(Wnd w, std::string title) {
  std::lock_guard lock(mutex_);
  if (Window* win = find_locked(w)) win->spec.title = std::move(title);
}

void SimWindows::set_rect(Wnd w, Rect rect) {
  std::lock_guard lock(mutex_);
  if (Window* win = find_locked(w)) win->spec.rect = rect;
}

void SimWindows::set_composing(Wnd w, bool on) {
  std::lock_guard lock(mutex_);
  if (Window* win = find_locked(w)) win->composing = on;
}

void SimWindows::activate(Wnd w) {
  Events events;
  {
    std::lock_guard lock(mutex_);
    const Wnd top = root_locked(w);
    if (!top) return;
    // Drops a waiting delayed switch so that it cannot override this activation later.
    pending_.reset();
    make_foreground_locked(top, events);
  }
  notify(events);
}

void SimWindows::refuse_foreground(bool refused) {
  std::lock_guard lock(mutex_);
  refuse_foreground_ = refused;
}

void SimWindows::set_foreground_delay_ms(std::int64_t ms) {
  std::lock_guard lock(mutex_);
  // Applies to later requests; a switch already waiting keeps its due time.
  foreground_delay_ms_ = ms;
}

void SimWindows::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void SimWindows::set_cursor(std::optional<PointF> cursor) {
  std::lock_guard lock(mutex_);
  cursor_ = cursor;
}

std::vector<Wnd> SimWindows::z_order() {
  Events events;
  std::vector<Wnd> result;
  {
    std::lock_guard lock(mutex_);
    settle_locked(events);
    result = z_order_;
  }
  notify(events);
  return result;
}

std::size_t SimWindows::set_foreground_calls() {
  std::lock_guard lock(mutex_);
  return set_foreground_calls_;
}

std::size_t SimWindows::restore_raise_switch_calls() {
  std::lock_guard lock(mutex_);
  return restore_raise_switch_calls_;
}

void SimWindows::set_observer(std::function<void(const WinEvent&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// ---- internals -------------------------------------------------------------

SimWindows::Window* SimWindows::find_locked(Wnd w) {
  // The pointer survives insertions into the map but not the erasure of its window, so use it only
  // while the lock is held.
  const auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

Wnd SimWindows::root_locked(Wnd w) {
  const Window* win = find_locked(w);
  if (win == nullptr) return kNoWnd;
  while (win->spec.parent) {
    w = win->spec.parent;
    // at() relies on every parent being present. close_window() keeps that true by removing a
    // window together with all its descendants.
    win = &windows_.at(w);
  }
  return w;
}

void SimWindows::settle_locked(Events& events) {
  // The due time itself counts as reached: a switch requested at 100 ms with a delay of 50 is
  // still waiting at 149 ms and lands at 150 ms.
  if (!pending_ || clock_.mono().ns < pending_->due_ns) return;
  const Wnd target = pending_->target;
  pending_.reset();
  if (find_locked(target) != nullptr) make_foreground_locked(target, events);
}

void SimWindows::make_foreground_locked(Wnd top, Events& events) {
  // Raising comes before the early return, so the window moves up even when it is already in the
  // foreground; only a real change adds an event.
  raise_locked(top);
  if (foreground_ == top) return;
  foreground_ = top;
  events.push_back({WinEvent::Kind::Foreground, top, windows_.at(top).spec.pid});
}

void SimWindows::raise_locked(Wnd top) {
  // Removed first so that it is neither listed twice nor found as its own insertion point. With T
  // topmost, raising B in [T, A, B] gives [T, A] and then [T, B, A].
  std::erase(z_order_, top);
  // Topmost windows stay above all others; a window rises to the top of its band.
  auto pos = z_order_.begin();
  if (!windows_.at(top).spec.topmost) {
    pos = std::ranges::find_if(z_order_, [&](Wnd w) { return !windows_.at(w).spec.topmost; });
  }
  z_order_.insert(pos, top);
}

void SimWindows::collect_locked(Wnd w, std::vector<Wnd>& out) {
  // The window must exist, since at() throws for an unknown id; callers check this first.
  for (const Wnd child : windows_.at(w).children) {
    out.push_back(child);
    collect_locked(child, out);
  }
}

void SimWindows::notify(const Events& events) {
  if (events.empty()) return;
  std::function<void(const WinEvent&)> observer;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it. Callers must have released the mutex already,
    // because it is not recursive.
    observer = observer_;
  }
  if (!observer) return;
  for (const WinEvent& e : events) observer(e);
}

}  // namespace marlovent::platform::sim
