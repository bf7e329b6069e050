#include "hosts/gtk/gtk_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/perf_log.h"
#include "host_api/app_config.h"
#include "hosts/gtk/gtk_appearance.h"
#include "hosts/gtk/gtk_dialogs.h"
#include "hosts/gtk/gtk_drag.h"
#include "hosts/gtk/gtk_input_method.h"
#include "hosts/gtk/gtk_monitors.h"
#include "hosts/gtk/gtk_schemes.h"
#include "hosts/gtk/gtk_script_heap.h"
#include "hosts/gtk/gtk_tray.h"
#include "hosts/gtk/gtk_window.h"
#include "host_api/window_icon.h"

namespace marlovent::host::gtk {
namespace {

// The message as a script: JSON is valid JavaScript, except that two line
// separators some engines reject inside string literals are escaped.
std::string deliver_script(const core::Json& message) {
  std::string json = core::dump_json(message);
  std::string out = "window.__marlovent&&window.__marlovent.deliver(";
  out.reserve(out.size() + json.size() + 2);
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  out += ");";
  return out;
}

// Every window of ours shows the application's icon. The pixbuf points at
// the icon's bytes, which live as long as the process.
void use_default_window_icon() {
  const std::string& rgba = default_window_icon_rgba();
  constexpr int kSize = static_cast<int>(kWindowIconSize);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(rgba.data()), GDK_COLORSPACE_RGB,
                                               TRUE, 8, kSize, kSize, kSize * 4, nullptr, nullptr);
  if (pixbuf == nullptr) return;
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

struct Evaluation {
  std::function<void(Result<std::string>)> done;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer raw) {
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(raw));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::string text = error != nullptr ? error->message : "script failed";
    if (error != nullptr) g_error_free(error);
    evaluation->done(std::unexpected(std::move(text)));
    return;
  }
  auto owned = GRef<JSCValue>::adopt(value);
  GText json(jsc_value_to_json(value, 0));
  evaluation->done(std::string(json.get() != nullptr ? json.get() : "null"));
}

}  // namespace

GtkHost::GtkHost(const GtkHostOptions& options, std::shared_ptr<core::StateRegistry> registry)
    : Host(std::move(registry)),
      options_(options),
      main_thread_(std::this_thread::get_id()),
      web_(make_web_context(options.data_dir)),
      tray_(std::make_unique<GtkTray>(*this, options.data_dir / "tray")) {}

GtkHost::~GtkHost() = default;

std::shared_ptr<HostWindow> GtkHost::find(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [name, window] : windows_) {
    if (name == label) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> GtkHost::window(std::string_view label) { return find(label); }

std::vector<std::string> GtkHost::labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> out;
  for (const auto& [name, window] : windows_) {
    if (name == kMainLabel) out.insert(out.begin(), name);
    else out.push_back(name);
  }
  return out;
}

Result<std::shared_ptr<Window>> GtkHost::create_window(const WindowOptions& options) {
  return call_on_main<std::shared_ptr<Window>>([this, options]() -> Result<std::shared_ptr<Window>> {
    if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (find(options.label)) return std::unexpected("a window labelled " + options.label + " exists already");
    auto main_window = find(kMainLabel);
    WebKitWebView* sibling = main_window && main_window->alive() ? main_window->view() : nullptr;
    auto made = HostWindow::create(*this, *web_, options, sibling);
    if (!made) return std::unexpected(made.error());
    {
      std::lock_guard lock(windows_mutex_);
      windows_.emplace_back(options.label, *made);
    }
    if (options.visible) (*made)->show_now(options.focus);
    return std::shared_ptr<Window>(*made);
  });
}

void GtkHost::forget_window(const std::string& label) {
  std::shared_ptr<HostWindow> dropped;  // released after the lock
  std::lock_guard lock(windows_mutex_);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->first == label) {
      dropped = std::move(it->second);
      windows_.erase(it);
      break;
    }
  }
}

void GtkHost::main_window_hidden() { heap_release_.when_idle(); }

void GtkHost::after_first_paint(std::function<void()> task) {
  if (!on_main_thread()) {
    (void)run_on_main([this, task = std::move(task)]() mutable { after_first_paint(std::move(task)); });
    return;
  }
  auto main_window = find(kMainLabel);
  if (!main_window || !main_window->alive() || !main_window->first_show_under_way()) {
    task();
    return;
  }
  after_first_paint_.push_back(std::move(task));
  if (std::exchange(first_show_limited_, true)) return;
  // Beyond the window's own wait for its page: held work never waits for good.
  constexpr guint kFirstShowLimitSeconds = 15;
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kFirstShowLimitSeconds,
      +[](gpointer self) -> gboolean {
        static_cast<GtkHost*>(self)->first_show_over();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkHost::first_show_over() {
  // Queued behind what the loop has waiting, the frame that showed the
  // window among it.
  for (auto& task : std::exchange(after_first_paint_, {})) (void)run_on_main(std::move(task));
}

std::optional<platform::Monitor> GtkHost::primary_monitor() {
  auto found = call_on_main<std::optional<platform::Monitor>>(
      []() -> Result<std::optional<platform::Monitor>> { return primary_monitor_info(); });
  return found ? *found : std::nullopt;
}

std::optional<platform::Monitor> GtkHost::monitor_from_point(platform::PointF point) {
  auto found = call_on_main<std::optional<platform::Monitor>>(
      [point]() -> Result<std::optional<platform::Monitor>> { return monitor_at_physical(point); });
  return found ? *found : std::nullopt;
}

std::optional<platform::PointF> GtkHost::cursor_position() {
  auto found = call_on_main<std::optional<platform::PointF>>(
      []() -> Result<std::optional<platform::PointF>> { return pointer_position(); });
  return found ? *found : std::nullopt;
}

// The window manager hands the focus to whichever of our windows it likes
// once a dialog closes (often the library): it goes back to the window that
// asked, when that one is still shown.
void GtkHost::return_focus_after_dialog(const std::string& owner) {
  auto asking = find(owner);
  if (!asking) return;
  const auto visible = asking->is_visible();
  if (visible && *visible) (void)asking->set_focus();
}

Result<std::optional<std::string>> GtkHost::save_dialog(std::string_view label, const SaveDialogOptions& options) {
  if (auto asking = find(label)) (void)asking->set_focus();
  const std::string owner(label);
  auto chosen = run_file_dialog(
      *this, [this, owner]() -> ::GtkWindow* {
        auto window = find(owner);
        return window ? window->gtk_window() : nullptr;
      },
      DialogKind::Save, options.title, options.default_path, options.filters);
  return_focus_after_dialog(owner);
  return chosen;
}

Result<std::optional<std::string>> GtkHost::open_dialog(std::string_view label, const OpenDialogOptions& options) {
  if (auto asking = find(label)) (void)asking->set_focus();
  const std::string owner(label);
  auto chosen = run_file_dialog(
      *this, [this, owner]() -> ::GtkWindow* {
        auto window = find(owner);
        return window ? window->gtk_window() : nullptr;
      },
      DialogKind::Open, options.title, options.default_path, options.filters);
  return_focus_after_dialog(owner);
  return chosen;
}

platform::Tray& GtkHost::tray() { return *tray_; }

namespace {

gboolean on_exit_signal(gpointer self) {
  static_cast<GtkHost*>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int GtkHost::run() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard lock(tasks_mutex_);
    if (exit_requested_) {
      g_main_loop_unref(loop);
      return exit_code_;
    }
    running_ = true;
    loop_ = loop;
  }
  // A logout's SIGTERM and a terminal's SIGINT reach the loop as a source
  // of its own, so they end the run through the same exit as the tray's
  // quit, whatever a thread of ours or the toolkit's is doing meanwhile.
  const guint term = g_unix_signal_add(SIGTERM, &on_exit_signal, this);
  const guint interrupt = g_unix_signal_add(SIGINT, &on_exit_signal, this);
  // A loop of our own rather than gtk_main: gtk_main flushes the display as
  // it returns, and on Wayland that flush is a round trip that waits, for
  // as long as it takes, on any other thread that has announced it will
  // read the display (WebKit's, mid-frame); the quit never got past it.
  g_main_loop_run(loop);
  g_source_remove(term);
  g_source_remove(interrupt);
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(tasks_mutex_);
    running_ = false;
    loop_ = nullptr;
    ended_ = true;
    dropped.swap(tasks_);
  }
  g_main_loop_unref(loop);
  // Tasks never run answer their waiters ("host stopped") as they go.
  dropped.clear();
  return exit_code_;
}

void GtkHost::request_exit(int code) {
  std::lock_guard lock(tasks_mutex_);
  if (exit_requested_ || ended_) return;
  exit_requested_ = true;
  exit_code_ = code;
  if (running_) {
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop_), reinterpret_cast<GDestroyNotify>(&g_main_loop_unref));
  }
}

bool GtkHost::run_on_main(std::function<void()> task) {
  std::lock_guard lock(tasks_mutex_);
  if (ended_) return false;
  tasks_.push_back(std::move(task));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer self) -> gboolean {
      static_cast<GtkHost*>(self)->drain_tasks();
      return G_SOURCE_REMOVE;
    }, this, nullptr);
  }
  return true;
}

void GtkHost::drain_tasks() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(tasks_mutex_);
    drain_scheduled_ = false;
    batch.swap(tasks_);
  }
  // In the order they were queued, so messages to a page keep theirs.
  for (auto& task : batch) task();
}

bool GtkHost::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

bool GtkHost::deliver(std::string_view label, const core::Json& message) {
  auto target = find(label);
  if (!target) return false;
  std::weak_ptr<HostWindow> weak = target;
  return run_on_main([weak, script = deliver_script(message)] {
    auto window = weak.lock();
    if (!window || !window->alive()) return;
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkHost::evaluate(std::string_view label, std::string body, std::function<void(Result<std::string>)> done) {
  std::weak_ptr<HostWindow> weak = find(label);
  const bool queued = run_on_main([weak, body = std::move(body), done]() mutable {
    auto window = weak.lock();
    if (!window || !window->alive()) return done(std::unexpected(std::string("window not found")));
    webkit_web_view_call_async_javascript_function(window->view(), body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr, &on_evaluated,
                                                   new Evaluation{std::move(done)});
  });
  if (!queued) done(std::unexpected(std::string("host stopped")));
}

void prepare_gtk_host_environment() {
  if (!render_node_present()) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // WebKit's monitor of the whole system's free memory wakes this process
  // every one to five seconds, hidden or not, for pages that are all ours
  // and small. The web process still weighs itself on the interval of the
  // context's memory-pressure settings (make_web_context).
  ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
  // An engine without the option keeps its default markers; nothing else
  // depends on it.
  (void)use_one_script_marker();
  replace_requested_xim();
}

core::Expected<int, std::string> run_gtk_host(const GtkHostOptions& options, platform::PlatformBackend&,
                                             const commands::Dispatcher& dispatcher,
                                             std::shared_ptr<core::StateRegistry> registry, Setup setup) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  // WebKit blinks the caret of a focused field for as long as it has the
  // focus, without the desktop's blink time-out, and each blink renders
  // frames in this process and the web process. Switching the blink off is
  // worse: a focused field then often renders every frame, sixty a second,
  // once it was typed in. The longest blink time keeps the caret on for
  // twelve days between two blinks.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", G_MAXINT, nullptr);
  follow_desktop_color_scheme();
  choose_input_method();
  use_default_window_icon();
  // The host and the bridge live until the process ends: workers may still
  // run calls when the loop stops, and there is no shutdown sequence.
  auto* host = new GtkHost(options, std::move(registry));
  auto* bridge = new Bridge(*host, dispatcher);
  host->set_bridge(bridge);

  auto main_window = host->create_window(main_window_options());
  if (!main_window) return std::unexpected("the main window cannot be made: " + main_window.error());
  // Lives as long as the host: a drag may still end while the loop stops.
  if (options.drag_out != nullptr) options.drag_out->attach(new GtkDragOut());

  host->run_on_main([host, bridge, setup = std::move(setup)] {
    const auto span = core::start_perf_span("host_setup");
    auto done = setup ? setup(*host, *bridge) : core::Expected<void, std::string>{};
    core::finish_perf_span(span);
    if (!done) host->end_failed_start_up(done.error());
  });
  return host->run();
}

}  // namespace marlovent::host::gtk
