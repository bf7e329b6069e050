#pragma once

// The gtk host: GTK 3 windows, each with a WebKitGTK web view that shows our
// embedded page from our own URI scheme, AppIndicator for the tray and
// GtkFileChooserNative for dialogs.
//
// Entry (what main() calls):
//
//   host::gtk::run_gtk_host({.data_dir = data_dir}, backend, dispatcher, registry, setup);
//
// run_gtk_host opens the display, makes the hidden `main` window from the
// application configuration, calls `setup` once on the main thread when the
// loop runs (a failure text is printed on standard error and ends the loop
// with exit code 101) and runs the loop until request_exit.
//
// The page's side (window.__marlovent):
//   calls     window.webkit.messageHandlers.marlovent.postMessage(callJsonText)
//             resolves with the answer's JSON text (bridge.h has both forms);
//   messages  the host runs window.__marlovent.deliver(message) on the page,
//             one JSON value per message, in order.
// Pages come from marlovent://localhost/<key> (the embedded table; a key
// the table lacks is 404) and files from asset://localhost/<encoded path>
// (the asset scope; anything outside it is 403). Every other load, every
// new window and every dropped file is refused.

#include "core/expected.h"
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "core/state_registry.h"
#include "hosts/bridge.h"
#include "hosts/gtk/gtk_memory.h"
#include "host_api/host.h"
#include "platform/platform.h"

typedef struct _GMainLoop GMainLoop;

namespace marlovent::host::gtk {

struct GtkHostOptions {
  // The application data folder: the asset scope and the web views'
  // storage live under it.
  std::filesystem::path data_dir{};
  // Where the commands' drags go: the host attaches its GTK drags there.
  platform::DeferredDragDrop* drag_out = nullptr;
};

using Setup = std::function<core::Expected<void, std::string>(Host& host, Bridge& bridge)>;

// Fails, before any window exists, when GTK cannot open the display.
// Settles what the web engine reads from the environment; called first in
// main(), while the process has one thread. Without a render node WebKit's
// DMA-BUF renderer draws through Mesa's software GL and hands the frames
// over in buffers; its shared-memory renderer paints the first frame some
// 100 ms sooner there. A value the user set stays, but for an input-method
// module list that names XIM (gtk_input_method.h).
void prepare_gtk_host_environment();

core::Expected<int, std::string> run_gtk_host(const GtkHostOptions& options, platform::PlatformBackend& backend,
                                             const commands::Dispatcher& dispatcher,
                                             std::shared_ptr<core::StateRegistry> registry, Setup setup);

class HostWindow;
class GtkTray;
struct WebContext;

class GtkHost final : public Host {
 public:
  // gtk_init_check must have succeeded on this thread, which becomes the
  // main thread.
  GtkHost(const GtkHostOptions& options, std::shared_ptr<core::StateRegistry> registry);
  ~GtkHost() override;

  // Calls from pages go here; set before the first window loads.
  void set_bridge(Bridge* bridge) { bridge_ = bridge; }
  Bridge* bridge() const { return bridge_; }

  std::string_view name() const override { return "gtk"; }

  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::string> labels() override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;

  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::Monitor> monitor_from_point(platform::PointF point) override;
  std::optional<platform::PointF> cursor_position() override;

  Result<std::optional<std::string>> save_dialog(std::string_view label, const SaveDialogOptions& options) override;
  Result<std::optional<std::string>> open_dialog(std::string_view label, const OpenDialogOptions& options) override;

  platform::Tray& tray() override;

  int run() override;
  void request_exit(int code) override;
  bool run_on_main(std::function<void()> task) override;
  bool on_main_thread() const override;
  void after_first_paint(std::function<void()> task) override;

  bool deliver(std::string_view label, const core::Json& message) override;

  // Runs `body` as an async function in the page of `label` and hands its
  // JSON result (or the script's error) to `done` on the main thread. For
  // the system tests' probe.
  void evaluate(std::string_view label, std::string body, std::function<void(Result<std::string>)> done);

  // Window bookkeeping, main thread only.
  void forget_window(const std::string& label);
  // The main window hid: what start-up and its page left behind goes back
  // to the system.
  void main_window_hidden();
  // The main window's first show ended, painted or not: the work held for
  // it runs.
  void first_show_over();

 private:
  void drain_tasks();
  std::shared_ptr<HostWindow> find(std::string_view label);
  void return_focus_after_dialog(const std::string& owner);

  GtkHostOptions options_;
  Bridge* bridge_ = nullptr;
  std::thread::id main_thread_;
  std::unique_ptr<WebContext> web_;
  std::unique_ptr<GtkTray> tray_;
  FreeHeapRelease heap_release_;
  // Main thread only: the work held until the main window's first show is over.
  std::vector<std::function<void()>> after_first_paint_;
  bool first_show_limited_ = false;

  std::mutex windows_mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<HostWindow>>> windows_;

  std::mutex tasks_mutex_;
  std::vector<std::function<void()>> tasks_;
  bool drain_scheduled_ = false;
  bool ended_ = false;
  bool running_ = false;
  // The loop run() runs, while it does.
  GMainLoop* loop_ = nullptr;
  bool exit_requested_ = false;
  int exit_code_ = 0;
};

}  // namespace marlovent::host::gtk
