/*
 * Keeps virtual windows in memory and streams their state, messages and file dialogs to browser
 * pages. A window is a record in `windows_` under its label; pages know it by its wid, which is
 * also the key of its outbox. `mutex_` guards this state, and methods ending in `_locked` need it
 * held already. Changes raise `state_version_` and wake `changed_`, on which streams and dialogs
 * wait, while focus and resize notices are gathered in Effects and sent after unlocking. The main
 * thread's task queue has its own lock, `loop_mutex_`.
 */
#include "hosts/web/web_desktop.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host_api/events.h"
#include "hosts/web/request_guard.h"

namespace marlovent::host::web {
namespace {

// Messages wait for a page that is not reading yet; past this many the
// oldest go, so a page that never loads cannot grow the host without end.
constexpr std::size_t kOutboxLimit = 4096;
// Messages every open stream was given are dropped down to this many, kept
// for a stream that reopens with the number it had (a browser's tab that
// takes over the stream of one that closed).
constexpr std::size_t kKeptAfterRead = 256;
constexpr std::string_view kNoWindow = "window not found";

// Clamping comes before the cast because a double outside the 32-bit range has no defined
// conversion. The limit also leaves room for adding a size to a position: 1e9 + 1e9 still fits in
// 32 bits. Halves round away from zero, so 12.5 gives 13.
std::int32_t to_px(double value) {
  const double rounded = std::round(value);
  return static_cast<std::int32_t>(std::clamp(rounded, -1.0e9, 1.0e9));
}

core::Json rect_json(const platform::Rect& r) {
  return core::Json{{"x", r.left}, {"y", r.top}, {"width", r.width()}, {"height", r.height()}};
}

core::Json filters_json(const std::vector<DialogFilter>& filters) {
  core::Json out = core::Json::array();
  for (const DialogFilter& f : filters) out.push_back(core::Json{{"name", f.name}, {"extensions", f.extensions}});
  return out;
}

// Null tells the page that no text was given, which an empty string would not.
core::Json optional_text(const std::optional<std::string>& text) {
  return text ? core::Json(*text) : core::Json(nullptr);
}

}  // namespace

// Both the desktop stream and SimControls::state() send this object, so a renamed key changes
// both. The rect goes out as position and size, not as four edges.
core::Json record_to_json(const WindowRecord& r) {
  core::Json out = core::Json::object();
  out["label"] = r.label;
  out["wid"] = r.wid;
  out["url"] = r.url;
  out["title"] = r.title;
  out["rect"] = rect_json(r.rect);
  out["visible"] = r.visible;
  out["focused"] = r.focused;
  out["maximized"] = r.maximized;
  out["minimized"] = r.minimized;
  out["decorations"] = r.decorations;
  out["resizable"] = r.resizable;
  out["transparent"] = r.transparent;
  out["alwaysOnTop"] = r.always_on_top;
  out["focusable"] = r.focusable;
  out["skipTaskbar"] = r.skip_taskbar;
  out["ignoreCursorEvents"] = r.ignore_cursor_events;
  out["noActivate"] = r.no_activate;
  out["clickThrough"] = r.click_through;
  out["topmost"] = r.topmost;
  out["z"] = r.z;
  return out;
}

// A handle on one record; it holds the label only, so a closed window's
// handle fails every operation instead of touching freed state.
class WebDesktop::WebWindow final : public Window {
 public:
  WebWindow(WebDesktop& host, std::string label) : host_(host), label_(std::move(label)) {}

  std::string label() const override { return label_; }

  // Shows and raises the window, and focuses it only if it may take focus. focus_locked() raises
  // it again: with `next_z_` at 7 the window gets 7, then 8. Only the order of z values matters,
  // so gaps do no harm.
  Status show() override {
    return host_.change(label_, [this](WindowRecord& r, Effects& e) {
      r.visible = true;
      r.minimized = false;
      r.z = host_.next_z_++;
      if (r.focusable && !r.no_activate) host_.focus_locked(r, e);
      return Status{};
    });
  }
  // Raises the window like show() does, but the window that has the focus keeps it.
  Status show_no_activate() override {
    return host_.change(label_, [this](WindowRecord& r, Effects&) {
      r.visible = true;
      r.minimized = false;
      r.z = host_.next_z_++;
      return Status{};
    });
  }
  // If this window had the focus, no other window inherits it; the desktop is then without a
  // focused window.
  Status hide() override {
    return host_.change(label_, [this](WindowRecord& r, Effects& e) {
      r.visible = false;
      host_.blur_locked(r, e);
      return Status{};
    });
  }
  // A window that is not focusable is left alone and the call still succeeds. Unlike show(), this
  // does not look at `no_activate`, nor does it make a hidden window visible.
  Status set_focus() override {
    return host_.change(label_, [this](WindowRecord& r, Effects& e) {
      if (r.focusable) host_.focus_locked(r, e);
      return Status{};
    });
  }
  Status unminimize() override { return set([](WindowRecord& r) { r.minimized = false; }); }
  // The old rect is overwritten and not kept. A resize is reported even if the window was
  // maximized already.
  Status maximize() override {
    return host_.change(label_, [this](WindowRecord& r, Effects& e) {
      const platform::Monitor screen = host_.screen_monitor_locked();
      r.maximized = true;
      r.minimized = false;
      r.rect = screen.work_area;
      e.resized = platform::Size{static_cast<std::int32_t>(r.rect.width()), static_cast<std::int32_t>(r.rect.height())};
      return Status{};
    });
  }
  Status close() override;

  Status set_size(const Extent& size) override {
    return host_.change(label_, [this, size](WindowRecord& r, Effects& e) {
      const double s = size.unit == Unit::Logical ? host_.scale_locked() : 1.0;
      // The request is scaled to pixels, then raised to the minimum: logical 300 at scale 1.5
      // gives 450, or 500 if the minimum is 500. The 1 keeps a window without a minimum from
      // vanishing. `min_size` is in pixels already, so it is not scaled again.
      const std::int32_t w = std::max(to_px(size.width * s), std::max(r.min_size.width, 1));
      const std::int32_t h = std::max(to_px(size.height * s), std::max(r.min_size.height, 1));
      r.rect.right = r.rect.left + w;
      r.rect.bottom = r.rect.top + h;
      // An explicit size ends the maximized state; set_position() leaves that flag as it is.
      r.maximized = false;
      e.resized = platform::Size{w, h};
      return Status{};
    });
  }
  Status set_position(const Position& position) override {
    return host_.change(label_, [this, position](WindowRecord& r, Effects&) {
      const double s = position.unit == Unit::Logical ? host_.scale_locked() : 1.0;
      // The size must be read before the edges move, because it follows from them; once `left` has
      // changed, width() would give another answer.
      const auto w = r.rect.width();
      const auto h = r.rect.height();
      r.rect.left = to_px(position.x * s);
      r.rect.top = to_px(position.y * s);
      r.rect.right = static_cast<std::int32_t>(r.rect.left + w);
      r.rect.bottom = static_cast<std::int32_t>(r.rect.top + h);
      return Status{};
    });
  }
  // The desktop page draws a title bar above a decorated window's rect, so
  // outer and inner geometry are the same rect here.
  Result<platform::Point> outer_position() override {
    return read<platform::Point>([](const WindowRecord& r) { return platform::Point{r.rect.left, r.rect.top}; });
  }
  Result<platform::Point> inner_position() override { return outer_position(); }
  Result<platform::Size> outer_size() override {
    return read<platform::Size>([](const WindowRecord& r) {
      return platform::Size{static_cast<std::int32_t>(r.rect.width()), static_cast<std::int32_t>(r.rect.height())};
    });
  }
  Result<platform::Size> inner_size() override { return outer_size(); }
  Result<double> scale_factor() override {
    // One scale holds for the whole desktop, so the record is not used; the lookup only makes a
    // closed window's handle fail.
    return read<double>([this](const WindowRecord&) { return host_.scale_locked(); });
  }
  Result<bool> is_visible() override { return read<bool>([](const WindowRecord& r) { return r.visible; }); }
  Result<bool> is_maximized() override { return read<bool>([](const WindowRecord& r) { return r.maximized; }); }
  Result<bool> is_focused() override { return read<bool>([](const WindowRecord& r) { return r.focused; }); }

  Status set_always_on_top(bool on) override { return set([on](WindowRecord& r) { r.always_on_top = on; }); }
  // Turning this off also takes the focus away. Turning it on again does not give it back.
  Status set_focusable(bool on) override {
    return host_.change(label_, [this, on](WindowRecord& r, Effects& e) {
      r.focusable = on;
      if (!on) host_.blur_locked(r, e);
      return Status{};
    });
  }
  Status set_skip_taskbar(bool on) override { return set([on](WindowRecord& r) { r.skip_taskbar = on; }); }
  Status set_ignore_cursor_events(bool on) override {
    return set([on](WindowRecord& r) { r.ignore_cursor_events = on; });
  }
  Status set_no_activate(bool on) override { return set([on](WindowRecord& r) { r.no_activate = on; }); }
  Status set_click_through(bool on) override { return set([on](WindowRecord& r) { r.click_through = on; }); }
  // Never touches the focus, even with `show`. The window is raised when it becomes topmost or is
  // shown; taking the flag off without showing leaves its place in the order.
  Status set_topmost(bool topmost, bool show) override {
    return host_.change(label_, [this, topmost, show](WindowRecord& r, Effects&) {
      r.topmost = topmost;
      if (show) {
        r.visible = true;
        r.minimized = false;
      }
      if (topmost || show) r.z = host_.next_z_++;
      return Status{};
    });
  }

  // The virtual screen has no pointer grab to hand over; moving and sizing
  // by the pointer is the desktop page's own business.
  Status start_dragging() override {
    // The value is not needed; the read is there to report a closed window.
    auto exists = read<bool>([](const WindowRecord&) { return true; });
    if (!exists) return std::unexpected(exists.error());
    return {};
  }
  Status start_resize_dragging(ResizeDirection) override { return start_dragging(); }

  // The window's centre decides: left 100 and width 801 give 500.5, which monitor_from_point()
  // floors to 500. read() has let go of `mutex_` by then, as it must, because that method can take
  // the lock itself.
  Result<std::optional<platform::Monitor>> current_monitor() override {
    auto center = read<platform::PointF>([](const WindowRecord& r) {
      return platform::PointF{r.rect.left + r.rect.width() / 2.0, r.rect.top + r.rect.height() / 2.0};
    });
    if (!center) return std::unexpected(center.error());
    return host_.monitor_from_point(*center);
  }
  platform::Wnd native() override { return platform::kNoWnd; }

 private:
  // For plain flags without focus or size effects. Capturing `f` by reference works because
  // change() calls it before returning.
  Status set(const std::function<void(WindowRecord&)>& f) {
    return host_.change(label_, [&f](WindowRecord& r, Effects&) {
      f(r);
      return Status{};
    });
  }
  // `f` runs under the lock and must return a value, not a pointer or reference into the record,
  // which may be gone after unlocking.
  template <class T>
  Result<T> read(const std::function<T(const WindowRecord&)>& f) {
    std::lock_guard lock(host_.mutex_);
    const auto found = host_.windows_.find(label_);
    if (found == host_.windows_.end()) return std::unexpected(std::string(kNoWindow));
    return f(found->second);
  }

  WebDesktop& host_;
  const std::string label_;
};

// The main window is only hidden, so its record, wid and outbox stay. Any other window is removed
// under one lock, and the notices follow once it is released.
Status WebDesktop::WebWindow::close() {
  if (label_ == kMainLabel) return hide();
  Effects effects;
  {
    std::lock_guard lock(host_.mutex_);
    const auto found = host_.windows_.find(label_);
    if (found == host_.windows_.end()) return std::unexpected(std::string(kNoWindow));
    host_.blur_locked(found->second, effects);
    // Must come before the record is erased, as the wid is read from it. With the outbox gone,
    // next_stream_data() ends the streams of this window's pages.
    host_.outboxes_.erase(found->second.wid);
    host_.windows_.erase(found);
    // Threads waiting in ask() for this window wake up with "no path chosen".
    host_.cancel_dialogs_locked(label_);
    host_.changed_locked();
  }
  host_.send(label_, effects);
  host_.page_changed(label_, PageEvent::Unloaded);
  return {};
}

WebDesktop::WebDesktop(std::shared_ptr<core::StateRegistry> registry, platform::Desktop& desktop,
                       platform::Tray& tray)
    : Host(std::move(registry)),
      desktop_(desktop),
      tray_(tray,
            [this] {
              // This callback takes `mutex_`, so code that holds the lock must not make a tray
              // call that sets it off.
              std::lock_guard lock(mutex_);
              changed_locked();
            }),
      main_thread_(std::this_thread::get_id()) {}

// This wakes waiting threads but does not wait for them to leave, so no thread may still be inside
// a method when the object goes.
WebDesktop::~WebDesktop() { shut_down(); }

// `f` runs with `mutex_` held, so it may use the `_locked` helpers but must not call methods that
// lock. If it returns an error, no change is announced and no effects are sent, but edits it has
// already made to the record stay.
Status WebDesktop::change(std::string_view label, const std::function<Status(WindowRecord&, Effects&)>& f) {
  Effects effects;
  {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::unexpected(std::string(kNoWindow));
    if (auto done = f(found->second, effects); !done) return done;
    changed_locked();
  }
  send(std::string(label), effects);
  return {};
}

// Needed after each change the desktop page should see: its stream compares the version with the
// one it last sent. Waiting dialogs and window streams wake too and check their own conditions
// again.
void WebDesktop::changed_locked() {
  ++state_version_;
  changed_.notify_all();
}

// Keeps at most one window focused. Losses are recorded before the gain, so moving from A to B
// reports A false, then B true. A window that already has the focus is only raised and reports
// nothing.
void WebDesktop::focus_locked(WindowRecord& target, Effects& effects) {
  for (auto& [label, r] : windows_) {
    if (&r != &target && r.focused) {
      r.focused = false;
      effects.focus.emplace_back(label, false);
    }
  }
  target.z = next_z_++;
  if (!target.focused) {
    target.focused = true;
    effects.focus.emplace_back(target.label, true);
  }
}

void WebDesktop::blur_locked(WindowRecord& target, Effects& effects) {
  if (!target.focused) return;
  target.focused = false;
  effects.focus.emplace_back(target.label, false);
}

// Call this without `mutex_`, so that whatever the notices reach can call back into this object.
// `label` serves the resize only; focus entries carry their own labels, since one change can touch
// several windows.
void WebDesktop::send(const std::string& label, const Effects& effects) {
  for (const auto& [l, focused] : effects.focus) notify_focus_changed(l, focused);
  if (effects.resized) notify_resized(label, *effects.resized);
}

// The platform's primary monitor comes first, the screen given to set_screen() second. A factor
// that is not above zero counts as 1.0, so sizes never collapse to nothing.
double WebDesktop::scale_locked() const {
  if (const auto primary = desktop_.primary()) return primary->scale_factor > 0 ? primary->scale_factor : 1.0;
  return screen_.scale > 0 ? screen_.scale : 1.0;
}

// Without a platform monitor, the virtual screen stands at 0, 0 and its work area is its whole
// area.
platform::Monitor WebDesktop::screen_monitor_locked() const {
  if (auto primary = desktop_.primary()) return *primary;
  platform::Monitor m;
  m.name = "web";
  m.area = {0, 0, screen_.width, screen_.height};
  m.work_area = m.area;
  m.scale_factor = screen_.scale > 0 ? screen_.scale : 1.0;
  m.primary = true;
  return m;
}

// Null means no such label. The handle may outlive its window but not this host, to which it keeps
// a reference.
std::shared_ptr<Window> WebDesktop::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(label)) return nullptr;
  return std::make_shared<WebWindow>(*this, std::string(label));
}

// The main window comes first if it exists; the others follow in the map's order.
std::vector<std::string> WebDesktop::labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  if (windows_.contains(kMainLabel)) out.emplace_back(kMainLabel);
  for (const auto& [label, r] : windows_) {
    if (label != kMainLabel) out.push_back(label);
  }
  return out;
}

Result<std::shared_ptr<Window>> WebDesktop::create_window(const WindowOptions& o) {
  if (o.label.empty()) return std::unexpected(std::string("a window needs a label"));
  auto wid = make_token();
  if (!wid) return std::unexpected(std::string("window could not be created"));
  Effects effects;
  {
    std::lock_guard lock(mutex_);
    if (windows_.contains(o.label)) return std::unexpected(std::string("a window with this label already exists"));
    const double s = scale_locked();
    const platform::Monitor screen = screen_monitor_locked();
    WindowRecord r;
    r.label = o.label;
    // The wid is the public name of the window in streams and requests. It comes from a fresh
    // token, so a label used again after a close gets another wid.
    r.wid = wid->substr(0, 32);
    r.url = o.url;
    r.title = o.title;
    // The minimum is fixed in pixels with the scale at creation; a later change of scale does not
    // alter it.
    r.min_size = {to_px(o.min_width.value_or(0) * s), to_px(o.min_height.value_or(0) * s)};
    const std::int32_t w = std::max(to_px(o.width * s), std::max(r.min_size.width, 1));
    const std::int32_t h = std::max(to_px(o.height * s), std::max(r.min_size.height, 1));
    // Centred by default: 800 wide on a work area from 0 to 1920 starts at (1920 - 800) / 2 = 560.
    // A window of 2000 starts at -40 and hangs over equally on both sides.
    std::int32_t x = screen.work_area.left + static_cast<std::int32_t>((screen.work_area.width() - w) / 2);
    std::int32_t y = screen.work_area.top + static_cast<std::int32_t>((screen.work_area.height() - h) / 2);
    // Both coordinates are needed; one alone is ignored and the window stays centred.
    if (!o.center && o.x && o.y) {
      x = to_px(*o.x * s);
      y = to_px(*o.y * s);
    }
    r.rect = {x, y, x + w, y + h};
    r.decorations = o.decorations;
    r.resizable = o.resizable;
    r.transparent = o.transparent;
    r.always_on_top = o.always_on_top;
    r.focusable = o.focusable;
    r.skip_taskbar = o.skip_taskbar;
    r.visible = o.visible;
    r.maximized = o.maximized;
    if (r.maximized) r.rect = screen.work_area;
    r.z = next_z_++;
    // `r` has been moved from after this line, so the code below goes through `it`.
    auto [it, inserted] = windows_.emplace(r.label, std::move(r));
    // Creates the empty outbox at once. Without it, a stream opened before the first message would
    // take the window for closed and end.
    outboxes_[it->second.wid];
    if (it->second.visible && o.focus && it->second.focusable) focus_locked(it->second, effects);
    changed_locked();
  }
  send(o.label, effects);
  return std::make_shared<WebWindow>(*this, o.label);
}

std::optional<platform::Monitor> WebDesktop::primary_monitor() {
  std::lock_guard lock(mutex_);
  return screen_monitor_locked();
}

std::optional<platform::Monitor> WebDesktop::monitor_from_point(platform::PointF point) {
  // Flooring finds the pixel that contains the point on negative coordinates too: -0.5 gives -1,
  // where a plain cast would give 0.
  const platform::Point p{to_px(std::floor(point.x)), to_px(std::floor(point.y))};
  if (desktop_.primary()) return desktop_.monitor_at(p);
  std::lock_guard lock(mutex_);
  platform::Monitor screen = screen_monitor_locked();
  if (!screen.area.contains(p)) return std::nullopt;
  return screen;
}

std::optional<platform::PointF> WebDesktop::cursor_position() { return desktop_.cursor(); }

Result<std::optional<std::string>> WebDesktop::save_dialog(std::string_view label, const SaveDialogOptions& o) {
  // The id 0 is a placeholder that ask() replaces, and the last field says there is no answer yet.
  return ask(label, PendingDialog{0, std::string(label), "save", o.title, o.default_path, o.filters, std::nullopt});
}

Result<std::optional<std::string>> WebDesktop::open_dialog(std::string_view label, const OpenDialogOptions& o) {
  return ask(label, PendingDialog{0, std::string(label), "open", o.title, o.default_path, o.filters, std::nullopt});
}

// The dialog is a form on the desktop page; the asking thread waits until
// it is answered, its window or page goes away, or the host stops.
Result<std::optional<std::string>> WebDesktop::ask(std::string_view label, PendingDialog dialog) {
  // Done before locking, because window() and set_focus() take `mutex_` themselves. The window may
  // close in between, so the label is checked again below.
  if (auto asking = window(label)) (void)asking->set_focus();
  std::unique_lock lock(mutex_);
  if (!windows_.contains(label)) return std::unexpected(std::string(kNoWindow));
  const std::uint64_t id = next_dialog_++;
  dialog.id = id;
  dialogs_.push_back(std::move(dialog));
  changed_locked();
  // Looked up by id after each wake, because other threads add and remove dialogs during the wait
  // and a kept iterator could dangle.
  const auto mine = [&] { return std::ranges::find(dialogs_, id, &PendingDialog::id); };
  // This blocks the calling thread. If that is the main thread, no queued task runs until the
  // dialog ends.
  changed_.wait(lock, [&] { return stopping_ || mine() == dialogs_.end() || mine()->answer.has_value(); });
  const auto found = mine();
  if (found == dialogs_.end()) return std::unexpected(std::string("dialog failed"));
  // The outer optional says whether there was an answer, the inner one whether it holds a path; an
  // inner empty value is a cancelled dialog. An answer that is already there is returned even when
  // the host is stopping.
  std::optional<std::optional<std::string>> answer = found->answer;
  dialogs_.erase(found);
  changed_locked();
  if (!answer) return std::unexpected(std::string("host stopped"));
  return *answer;
}

// The first answer wins; a second one, or one for an unknown id, returns false. An empty path
// counts as cancelling.
bool WebDesktop::answer_dialog(std::uint64_t id, std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(dialogs_, id, &PendingDialog::id);
  if (found == dialogs_.end() || found->answer) return false;
  if (path && path->empty()) path.reset();
  found->answer = std::move(path);
  changed_locked();
  return true;
}

// Cancelling is an answer without a path, so ask() returns success with no value, not an error.
// The entry is left for ask() to remove.
void WebDesktop::cancel_dialogs_locked(std::string_view label) {
  for (PendingDialog& d : dialogs_) {
    if (d.label == label && !d.answer) d.answer = std::optional<std::string>{};
  }
  changed_.notify_all();
}

int WebDesktop::run() {
  {
    std::lock_guard lock(loop_mutex_);
    // Until this point the thread that constructed the host counts as the main thread; from here
    // on it is the one running the loop.
    main_thread_.store(std::this_thread::get_id());
  }
  int code = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(loop_mutex_);
      loop_ready_.wait(lock, [&] { return exit_code_.has_value() || !tasks_.empty(); });
      // The loop ends only when the queue is empty as well, which keeps the promise made by a
      // `true` from run_on_main().
      if (exit_code_ && tasks_.empty()) {
        code = *exit_code_;
        loop_ended_ = true;
        break;
      }
      if (exit_code_) {
        // Tasks queued before the exit request still run, later ones never do.
        code = *exit_code_;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run without `loop_mutex_`, so a task may itself queue another or ask for the exit.
    task();
  }
  shut_down();
  return code;
}

void WebDesktop::request_exit(int code) {
  {
    std::lock_guard lock(loop_mutex_);
    // The first request decides: an exit with 3 followed by one with 0 ends with 3.
    if (!exit_code_) exit_code_ = code;
  }
  loop_ready_.notify_all();
}

// False means the task was dropped and will not run. Once an exit is requested nothing more is
// accepted, even while older tasks are still being worked off.
bool WebDesktop::run_on_main(std::function<void()> task) {
  {
    std::lock_guard lock(loop_mutex_);
    if (loop_ended_ || exit_code_) return false;
    tasks_.push_back(std::move(task));
  }
  loop_ready_.notify_one();
  return true;
}

bool WebDesktop::on_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }

// True means the message is queued, not that a page has read it. The wake-up is separate here
// because messages do not change `state_version_`.
bool WebDesktop::deliver(std::string_view label, const core::Json& message) {
  {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end()) return false;
    Outbox& box = outboxes_[found->second.wid];
    // One counter numbers the messages of all windows. Within an outbox the numbers rise but may
    // have gaps, and a desktop stream can merge outboxes by number.
    box.messages.emplace_back(++last_message_, core::dump_json(message));
    while (box.messages.size() > kOutboxLimit) box.messages.pop_front();
  }
  changed_.notify_all();
  return true;
}

std::optional<WindowRecord> WebDesktop::record(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

std::vector<WindowRecord> WebDesktop::records() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowRecord> out;
  for (const auto& [label, r] : windows_) out.push_back(r);
  return out;
}

std::optional<std::string> WebDesktop::label_of_wid(std::string_view wid) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, r] : windows_) {
    if (r.wid == wid) return label;
  }
  return std::nullopt;
}

core::Json WebDesktop::desktop_state_locked() const {
  core::Json windows = core::Json::array();
  for (const auto& [label, r] : windows_) windows.push_back(record_to_json(r));
  const platform::Monitor screen = screen_monitor_locked();
  core::Json out = core::Json::object();
  out["screen"] = core::Json{{"x", screen.area.left},
                             {"y", screen.area.top},
                             {"width", screen.area.width()},
                             {"height", screen.area.height()},
                             {"scale", screen.scale_factor}};
  out["windows"] = std::move(windows);
  out["tray"] = nullptr;
  if (const auto spec = tray_.spec()) {
    core::Json items = core::Json::array();
    for (const platform::TrayMenuItem& item : spec->items) {
      items.push_back(core::Json{{"id", item.id}, {"label", item.label}, {"enabled", item.enabled}});
    }
    out["tray"] = core::Json{{"tooltip", spec->tooltip}, {"items", std::move(items)}};
  }
  out["dialog"] = nullptr;
  for (const PendingDialog& d : dialogs_) {
    // Only the oldest unanswered dialog is shown; the next one appears once this one is answered.
    if (d.answer) continue;
    const auto owner = windows_.find(d.label);
    out["dialog"] = core::Json{{"id", d.id},
                               {"label", d.label},
                               {"wid", owner == windows_.end() ? core::Json(nullptr) : core::Json(owner->second.wid)},
                               {"kind", d.kind},
                               {"title", optional_text(d.title)},
                               {"defaultPath", optional_text(d.default_path)},
                               {"filters", filters_json(d.filters)}};
    break;
  }
  return out;
}

core::Json WebDesktop::desktop_state() const {
  std::lock_guard lock(mutex_);
  return desktop_state_locked();
}

std::uint64_t WebDesktop::state_version() const {
  std::lock_guard lock(mutex_);
  return state_version_;
}

// Marks where the newly loaded page starts: with the last message at 41, `loaded_from` becomes 42,
// so a stream opened afterwards is spared what was meant for the page before it. The loaded event
// goes out after unlocking.
bool WebDesktop::attach(std::string_view wid) {
  std::optional<std::string> label;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [l, r] : windows_) {
      if (r.wid == wid) label = l;
    }
    if (!label) return false;
    // Pages of this window in other tabs still get what they have not read.
    outboxes_[std::string(wid)].loaded_from = last_message_ + 1;
  }
  page_changed(*label, PageEvent::Loaded);
  return true;
}

// The page has gone, not the window: its dialogs are cancelled, but the record and outbox stay, so
// a reload can attach again.
bool WebDesktop::detach(std::string_view wid) {
  std::optional<std::string> label;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [l, r] : windows_) {
      if (r.wid == wid) label = l;
    }
    if (!label) return false;
    cancel_dialogs_locked(*label);
  }
  page_changed(*label, PageEvent::Unloaded);
  return true;
}

void WebDesktop::set_screen(VirtualScreen screen) {
  std::lock_guard lock(mutex_);
  screen.width = std::clamp(screen.width, 1, 100000);
  screen.height = std::clamp(screen.height, 1, 100000);
  // Written as a negated test so that NaN, which fails every comparison, also ends up as 1.0.
  if (!(screen.scale > 0.0 && screen.scale <= 16.0)) screen.scale = 1.0;
  screen_ = screen;
  changed_locked();
}

// Only passes the wish on; the window stays open until something calls close().
bool WebDesktop::request_close(std::string_view wid) {
  const auto label = label_of_wid(wid);
  if (!label) return false;
  notify_close_requested(*label);
  return true;
}

bool WebDesktop::tray_from_desktop(std::optional<std::string> item) {
  // Tray handlers run on the main thread, as the desktop's do.
  auto done = call_on_main<bool>([&]() -> Result<bool> { return item ? tray_.choose(*item) : tray_.click(); });
  // False covers both a call that could not be carried out on the main thread and a tray that did
  // nothing.
  return done && *done;
}

bool WebDesktop::focus_from_desktop(std::string_view wid) {
  const auto label = label_of_wid(wid);
  if (!label) return false;
  auto w = window(*label);
  // The window can close between the two lookups, hence the null check. A window that is not
  // focusable still gives true, as set_focus() succeeds on it.
  return w && w->set_focus().has_value();
}

// Each opened stream needs a close_stream() call, since a forgotten entry keeps its old position
// and holds back the dropping of read messages.
WebDesktop::StreamCursor WebDesktop::open_stream(std::optional<std::uint64_t> since) {
  std::lock_guard lock(mutex_);
  StreamCursor cursor;
  cursor.id = next_stream_++;
  // A number above the last one is cut down: with 10 messages so far, a `since` of 500 becomes 10.
  // Otherwise the stream would miss everything up to 500. Without a number it starts at 0, and
  // `loaded_from` decides what is too old.
  cursor.seen_message = since ? std::min(*since, last_message_) : 0;
  cursor.opened_at = last_message_;
  open_streams_[cursor.id] = cursor.seen_message;
  return cursor;
}

void WebDesktop::close_stream(const StreamCursor& cursor) {
  std::lock_guard lock(mutex_);
  open_streams_.erase(cursor.id);
}

void WebDesktop::drop_read_messages_locked() {
  // With no stream open nobody has read anything, and the minimum below would wrongly stay at the
  // last message.
  if (open_streams_.empty()) return;
  std::uint64_t read_by_all = last_message_;
  // The slowest stream sets the limit: positions 900 and 850 give 850. An outbox of 300 messages
  // then loses at most its 44 oldest, and none numbered above 850.
  for (const auto& [id, seen] : open_streams_) read_by_all = std::min(read_by_all, seen);
  for (auto& [wid, box] : outboxes_) {
    while (box.messages.size() > kKeptAfterRead && box.messages.front().first <= read_by_all) box.messages.pop_front();
  }
}

// The flag is set under the lock so that a thread about to wait cannot miss both the flag and the
// wake-up. Nothing here clears it again, so later dialogs and stream reads end at once.
void WebDesktop::shut_down() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool WebDesktop::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// No value means the stream is over, because the host is stopping or the window is gone. An empty
// list means the time ran out with nothing new, and the caller may ask again with the same cursor.
std::optional<std::vector<std::string>> WebDesktop::next_stream_data(const std::string& wid, StreamCursor& cursor,
                                                                     std::chrono::milliseconds timeout) {
  const bool desktop = wid == "desktop";
  // A message is wanted if it is unread and either belongs to the current page or came after this
  // stream opened. With `loaded_from` at 42, a stream opened at 30 still gets 31 to 41, while one
  // opened at 41 starts with 42.
  const auto wanted = [&cursor](const Outbox& box, std::uint64_t number) {
    return number > cursor.seen_message && (number >= box.loaded_from || number > cursor.opened_at);
  };
  const auto has_wanted = [&](const Outbox& box) {
    // Numbers rise within an outbox, so if the newest has been seen the scan can be skipped.
    return !box.messages.empty() && box.messages.back().first > cursor.seen_message &&
           std::ranges::any_of(box.messages, [&](const auto& m) { return wanted(box, m.first); });
  };
  std::unique_lock lock(mutex_);
  const auto ready = [&] {
    if (stopping_) return true;
    if (desktop) {
      if (state_version_ != cursor.seen_state) return true;
      if (last_message_ == cursor.seen_message) return false;
      return std::ranges::any_of(outboxes_, [&](const auto& entry) { return has_wanted(entry.second); });
    }
    const auto found = outboxes_.find(wid);
    // A missing outbox also ends the wait, so the stream of a closed window stops at once instead
    // of sitting out the timeout.
    return found == outboxes_.end() || has_wanted(found->second);
  };
  changed_.wait_for(lock, timeout, ready);
  if (stopping_) return std::nullopt;
  std::vector<std::string> lines;
  // Only the latest state is sent: going from version 5 to 8 gives one snapshot. It carries no id,
  // so the number a browser sends back on reconnecting always refers to a message.
  if (desktop && state_version_ != cursor.seen_state) {
    cursor.seen_state = state_version_;
    lines.push_back("data: {\"desktop\":" + core::dump_json(desktop_state_locked()) + "}\n\n");
  }
  // Numbered in the order sent, so a reconnecting stream can say where it was.
  std::vector<std::pair<std::uint64_t, std::string>> messages;
  for (const auto& [box_wid, box] : outboxes_) {
    if (!desktop && box_wid != wid) continue;
    for (const auto& [number, text] : box.messages) {
      if (!wanted(box, number)) continue;
      // The text is JSON already and is put in as it stands. The desktop stream carries the
      // messages of all windows, so each is wrapped with its wid.
      messages.emplace_back(number, desktop ? "{\"wid\":\"" + box_wid + "\",\"message\":" + text + "}" : text);
    }
  }
  if (!desktop && !outboxes_.contains(wid)) return std::nullopt;
  // Outboxes are visited by wid, not by age: 4 and 7 from one and 5 from another must leave as 4,
  // 5, 7.
  std::ranges::sort(messages, {}, &std::pair<std::uint64_t, std::string>::first);
  for (const auto& [number, text] : messages) {
    lines.push_back("id: " + std::to_string(number) + "\ndata: " + text + "\n\n");
  }
  // Moves past all messages so far, including those not meant for this stream. The lock has been
  // held since they were collected, so none can slip in unseen.
  cursor.seen_message = last_message_;
  // A stream that has been closed meanwhile is not entered again, or it would hold messages back
  // for good.
  if (const auto open = open_streams_.find(cursor.id); open != open_streams_.end()) open->second = last_message_;
  drop_read_messages_locked();
  return lines;
}

}  // namespace marlovent::host::web
