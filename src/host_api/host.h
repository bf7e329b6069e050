#pragma once

// The host: the desktop application shell that shows our page in windows.
//
// Two hosts implement `Host`: `gtk` (GTK 3 + WebKitGTK, the application a
// person runs) and `web` (loopback HTTP; the same page in any browser). Code
// above the host (setup, tray, shortcuts, the command layer) sees only this
// header, events.h and bridge.h.
//
// What a host implementation provides:
//   - windows by label (`Window`), created from `WindowOptions`;
//   - monitors and the cursor, native file dialogs, the tray;
//   - an event loop on its main thread, with run_on_main;
//   - a way to hand one JSON message to the page of a label (`deliver`):
//     the gtk host evaluates `window.__marlovent.deliver(json)`, the web
//     host queues it for the page's event stream.
// What the shared code does for every host (bridge.h, events.h):
//   - answers page calls: the access decision, the host's own commands
//     ("plugin:..."), application commands on a worker pool;
//   - event listeners, emit to all or to a label, command channels.
//
// Threads: every method of Host and Window may be called from any thread.
// A host whose toolkit is single-threaded marshals to its main thread and
// waits (`call_on_main` below). Dialog methods block the calling thread
// until the user answers; they are never called on the main thread.

#include <condition_variable>
#include <cstdint>
#include "core/expected.h"
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_kind.h"
#include "core/state_registry.h"
#include "core/json.h"
#include "platform/tray.h"
#include "platform/types.h"

namespace marlovent::host {

class EventHub;

// Failures of window and dialog operations carry a short English text that
// the page receives as the rejection of its call.
template <class T>
using Result = core::Expected<T, std::string>;
using Status = Result<void>;

inline constexpr std::string_view kMainLabel = "main";

// What the host tells a window's page about the window itself.
struct WindowPhysicalSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
constexpr auto describe(const WindowPhysicalSize*) {
  return core::record("WindowPhysicalSize", core::field("width", &WindowPhysicalSize::width),
                      core::field("height", &WindowPhysicalSize::height));
}
struct WindowFocus {
  bool focused = false;
};
constexpr auto describe(const WindowFocus*) {
  return core::record("WindowFocus", core::field("focused", &WindowFocus::focused));
}
inline constexpr core::EventKind<WindowPhysicalSize> WINDOW_RESIZED_EVENT{"window:resized"};
inline constexpr core::EventKind<WindowFocus> WINDOW_FOCUS_CHANGED_EVENT{"window:focus-changed"};
inline constexpr core::EventKind<core::NoPayload> WINDOW_CLOSE_REQUESTED_EVENT{"window:close-requested"};
// The process's exit code when start-up fails.
inline constexpr int kStartUpFailedExitCode = 101;

// Sizes and positions the page sets are logical or physical pixels; reads
// are always physical (logical × scale factor).
enum class Unit : std::uint8_t { Logical, Physical };

struct Position {
  Unit unit = Unit::Logical;
  double x = 0.0;
  double y = 0.0;
};

struct Extent {
  Unit unit = Unit::Logical;
  double width = 0.0;
  double height = 0.0;
};

enum class ResizeDirection : std::uint8_t {
  North,
  NorthEast,
  East,
  SouthEast,
  South,
  SouthWest,
  West,
  NorthWest,
};

// "North", "NorthEast", ... as the page sends them.
std::optional<ResizeDirection> parse_resize_direction(std::string_view word);

struct Rgba {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// How a window is made: `main` from the application configuration
// (app_config.h), the others from the page's create request. Sizes and
// positions are logical pixels.
struct WindowOptions {
  std::string label{};
  // Relative to our page, always "index.html" with an optional query.
  std::string url = "index.html";
  std::string title = "Marlovent";
  std::optional<double> x{};
  std::optional<double> y{};
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width{};
  std::optional<double> min_height{};
  std::optional<double> max_width{};
  std::optional<double> max_height{};
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // Take the focus when first shown.
  bool focus = true;
  bool focusable = true;
  std::optional<Rgba> background_color{};
};

// Reads the page's options object (camelCase keys: label, url, title, x, y,
// width, height, minWidth, minHeight, maxWidth, maxHeight, center, visible,
// decorations, transparent, shadow, resizable, maximizable, minimizable,
// closable, maximized, alwaysOnTop, skipTaskbar, focus, focusable). Unknown
// keys are ignored; a key of the wrong type fails with its name.
Result<WindowOptions> window_options_from_json(const core::Json& options);

// One window of ours, with its web view. `main` lives as long as the host;
// others go away with close(). Every operation on a window that went away
// fails with "window not found".
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  virtual std::string label() const = 0;

  virtual Status show() = 0;
  // Shows without taking the focus from the application in front.
  virtual Status show_no_activate() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  // Destroys the window; on `main` it only hides, main is never destroyed.
  virtual Status close() = 0;

  virtual Status set_size(const Extent& size) = 0;
  virtual Status set_position(const Position& position) = 0;
  virtual Result<platform::Point> outer_position() = 0;
  virtual Result<platform::Point> inner_position() = 0;
  virtual Result<platform::Size> outer_size() = 0;
  virtual Result<platform::Size> inner_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<bool> is_visible() = 0;
  // Blocks until the window is visible (true) or `stop` is requested
  // (false). A host that is not told when its windows show answers nullopt
  // at once, and the caller samples is_visible() instead.
  virtual std::optional<bool> wait_until_visible(std::stop_token stop) {
    (void)stop;
    return std::nullopt;
  }
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_focused() = 0;

  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_focusable(bool on) = 0;
  virtual Status set_skip_taskbar(bool on) = 0;
  // Click-through: pointer events reach whatever lies below.
  virtual Status set_ignore_cursor_events(bool on) = 0;
  // Clicks never activate the window while on (the shortcut's no-activate mode).
  virtual Status set_no_activate(bool on) = 0;
  // The window code's own pointer pass-through, kept apart from the page's
  // ignore-cursor setting: the window lets pointer events through while
  // either is on.
  virtual Status set_click_through(bool on) = 0;
  // The window code's topmost band, kept apart from the page's always-on-top
  // setting: the window stays above others while either is on. With `show`
  // a hidden window is shown as well, never activated.
  virtual Status set_topmost(bool topmost, bool show) = 0;
  // The window takes the whole keyboard for as long as it shows, where the
  // desktop gives a program no way to take keys from the application in
  // front (a Wayland compositor): its keys then reach it as typed. Elsewhere
  // nothing changes.
  virtual Status set_keyboard_while_shown(bool on) {
    (void)on;
    return {};
  }

  // Moves or resizes with the pointer from the last button press.
  virtual Status start_dragging() = 0;
  virtual Status start_resize_dragging(ResizeDirection direction) = 0;

  // The monitor that holds most of the window; none when it is off screen.
  virtual Result<std::optional<platform::Monitor>> current_monitor() = 0;
  // The desktop's id of the top-level window (X window id, HWND); none on
  // the web host, where windows are not desktop windows.
  virtual platform::Wnd native() = 0;
};

struct DialogFilter {
  std::string name{};
  std::vector<std::string> extensions{};
};

struct SaveDialogOptions {
  std::optional<std::string> title{};
  std::optional<std::string> default_path{};
  std::vector<DialogFilter> filters{};
};

// Always one regular file: the page never asks for folders or several files.
struct OpenDialogOptions {
  std::optional<std::string> title{};
  std::optional<std::string> default_path{};
  std::vector<DialogFilter> filters{};
};

// The page of a label loaded anew (its old listeners are gone) or went away.
enum class PageEvent : std::uint8_t { Loaded, Unloaded };

class Host {
 public:
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host();

  // "gtk" or "web".
  virtual std::string_view name() const = 0;

  // --- windows -------------------------------------------------------------
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Labels of the windows that exist, `main` first.
  virtual std::vector<std::string> labels() = 0;
  // Fails when the label exists already or the window cannot be made.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;

  // --- screen --------------------------------------------------------------
  virtual std::optional<platform::Monitor> primary_monitor() = 0;
  virtual std::optional<platform::Monitor> monitor_from_point(platform::PointF point) = 0;
  // Physical pixels; none when unknown.
  virtual std::optional<platform::PointF> cursor_position() = 0;

  // --- dialogs (block the caller; never on the main thread) ---------------
  // The chosen path, none when cancelled. `label` is the asking window, which
  // the host brings to the front first.
  virtual Result<std::optional<std::string>> save_dialog(std::string_view label, const SaveDialogOptions& options) = 0;
  virtual Result<std::optional<std::string>> open_dialog(std::string_view label, const OpenDialogOptions& options) = 0;

  // --- the notification-area icon ------------------------------------------
  virtual platform::Tray& tray() = 0;

  // --- event loop ----------------------------------------------------------
  // Runs until request_exit; returns its code. Called once, on the thread
  // that made the host, which becomes the main thread.
  virtual int run() = 0;
  // Thread-safe; the loop ends soon after, windows are torn down.
  virtual void request_exit(int code) = 0;
  // Queues `task` for the main thread; false once the loop has ended.
  virtual bool run_on_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Start-up work the main window's first view does not need. A host whose
  // first show of the main window is under way holds `task` until that
  // window is on the screen (or its show ended without it), so the work does
  // not compete with the page's first load; otherwise `task` runs at once.
  virtual void after_first_paint(std::function<void()> task) { task(); }

  // --- pages ---------------------------------------------------------------
  // Hands one message to the page of `label` (window.__marlovent.deliver).
  // false when no such page exists. Messages to one page keep their order.
  virtual bool deliver(std::string_view label, const core::Json& message) = 0;

  // --- shared state --------------------------------------------------------
  core::StateRegistry& state() { return *registry_; }
  const std::shared_ptr<core::StateRegistry>& registry() const { return registry_; }
  EventHub& events() { return *events_; }

  // Says on standard error why start-up failed and ends the loop with
  // kStartUpFailedExitCode.
  void end_failed_start_up(std::string_view error);

  // Emits an application-wide event (every page's listeners of `event`).
  bool emit_all(const std::string& event, const core::Json& payload);
  bool emit_to(const std::string& label, const std::string& event, const core::Json& payload);

  // Window notices, sent by the implementation to the window's own label:
  // "window:resized" {width, height} physical, "window:focus-changed"
  // {focused}, "window:close-requested" null. The host never closes a
  // window on a request; the page decides.
  void notify_resized(std::string_view label, platform::Size physical);
  void notify_focus_changed(std::string_view label, bool focused);
  void notify_close_requested(std::string_view label);

  // The implementation calls this when a page commits a new load (Loaded)
  // or goes away (Unloaded); listeners of the old page are dropped and the
  // observer is told (setup clears a dialog flag the page left set).
  void page_changed(std::string_view label, PageEvent event);
  void set_page_observer(std::function<void(std::string_view label, PageEvent event)> observer);

  // Runs `fn` on the main thread and waits for its result; runs it at once
  // when already there. Fails with "host stopped" after the loop ended.
  template <class T>
  Result<T> call_on_main(std::function<Result<T>()> fn);

 protected:
  explicit Host(std::shared_ptr<core::StateRegistry> registry);

 private:
  std::shared_ptr<core::StateRegistry> registry_;
  std::unique_ptr<EventHub> events_;
  std::mutex observer_mutex_;
  std::function<void(std::string_view, PageEvent)> page_observer_;
};

// The monitor as the page reads it: {name, position{x,y}, size{width,height},
// workArea{position, size}, scaleFactor}, physical pixels.
core::Json monitor_to_json(const platform::Monitor& monitor);

namespace detail {

// The answer slot of a task sent to the main thread. A task the loop drops
// unrun still answers, so the waiting thread never hangs.
template <class T>
struct MainCallSlot {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Result<T>> value;

  void fill(Result<T> result) {
    std::lock_guard lock(mutex);
    if (!value) value.emplace(std::move(result));
    done.notify_one();
  }
};

template <class T>
struct MainCallTask {
  std::shared_ptr<MainCallSlot<T>> slot;
  std::function<Result<T>()> fn;
  ~MainCallTask() { slot->fill(std::unexpected(std::string("host stopped"))); }
};

}  // namespace detail

template <class T>
Result<T> Host::call_on_main(std::function<Result<T>()> fn) {
  if (on_main_thread()) return fn();
  auto slot = std::make_shared<detail::MainCallSlot<T>>();
  auto task = std::make_shared<detail::MainCallTask<T>>(slot, std::move(fn));
  const bool queued = run_on_main([task] { task->slot->fill(task->fn()); });
  task.reset();
  if (!queued) return std::unexpected(std::string("host stopped"));
  std::unique_lock lock(slot->mutex);
  slot->done.wait(lock, [&] { return slot->value.has_value(); });
  return std::move(*slot->value);
}

}  // namespace marlovent::host
